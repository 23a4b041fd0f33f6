// Saves a text the server answered with as a file the browser downloads.

export function saveText(fileName, text) {
  const blob = new Blob([text], { type: 'text/plain;charset=utf-8' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// A byte count as Russian text, the one form of every page: "0 байт",
// "1,5 МБ".
export function formatBytes(value) {
  if (!Number.isFinite(value)) return '—';
  const units = ['байт', 'КБ', 'МБ', 'ГБ', 'ТБ'];
  let n = value;
  let unit = 0;
  while (n >= 1024 && unit < units.length - 1) {
    n /= 1024;
    unit += 1;
  }
  return `${n.toLocaleString('ru-RU', { maximumFractionDigits: unit ? 1 : 0 })} ${units[unit]}`;
}
