// Talks to the panel's JSON API: adds the session token, turns every failure
// into an ApiError carrying the server's own `detail` text, and reports
// requests in flight so the page can show progress.

const TOKEN_KEY = 'tarnwick.session';

export function getToken() {
  return sessionStorage.getItem(TOKEN_KEY);
}

export function setToken(token) {
  sessionStorage.setItem(TOKEN_KEY, token);
}

export function dropToken() {
  sessionStorage.removeItem(TOKEN_KEY);
}

export class ApiError extends Error {
  // `lines` holds the problems one per entry (a 422 answer lists several);
  // `toolOutput` the VPN server tool's own text, shown only on request;
  // `handled` is set when the failure already took the user elsewhere.
  constructor(status, lines, toolOutput = '') {
    super(lines.join('\n'));
    this.status = status;
    this.lines = lines;
    this.toolOutput = toolOutput;
    this.handled = false;
  }
}

let inFlight = 0;
let onActivity = () => {};
let onUnauthorized = () => {};

// `activity(count)` is called whenever the number of visible requests changes;
// `unauthorized(lines)` when a signed-in request is refused with 401.
export function configure({ activity, unauthorized }) {
  onActivity = activity;
  onUnauthorized = unauthorized;
}

// One item of a 422 problem list, {loc, msg, type}: its msg is a Russian
// sentence that names the field itself.
function describeProblem(item) {
  if (typeof item === 'string') return item;
  if (item && typeof item === 'object' && typeof item.msg === 'string') return item.msg;
  return JSON.stringify(item);
}

export function describeFailure(status, data, text) {
  if (data && typeof data === 'object' && 'detail' in data) {
    const { detail } = data;
    if (typeof detail === 'string') return [detail || `Ошибка ${status}`];
    if (Array.isArray(detail)) {
      const lines = detail.map(describeProblem);
      return lines.length ? lines : [`Ошибка ${status}`];
    }
    return [JSON.stringify(detail)];
  }
  const plain = (text || '').trim();
  return [plain ? `Ошибка ${status}: ${plain.slice(0, 500)}` : `Ошибка ${status}`];
}

// Sends one request. `body` undefined sends none. `quiet` keeps a background
// refresh out of the page-wide progress bar. `signedIn` false leaves the token
// out and does not treat 401 as the end of the session (sign-in answers 401
// for a wrong password). `asText` gives a successful answer's body as text
// (a file download) instead of reading it as JSON.
export async function api(
  method,
  path,
  body,
  { quiet = false, signedIn = true, asText = false } = {},
) {
  const headers = { Accept: 'application/json' };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const token = getToken();
  if (signedIn && token) headers.Authorization = `Bearer ${token}`;
  if (!quiet) onActivity(++inFlight);
  try {
    let response;
    try {
      response = await fetch(path, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
        cache: 'no-store',
      });
    } catch {
      throw new ApiError(0, [
        'Нет связи с панелью управления. Проверьте, что служба запущена, и повторите.',
      ]);
    }
    const text = await response.text();
    let data = null;
    try {
      data = text ? JSON.parse(text) : null;
    } catch {
      data = null;
    }
    if (response.ok) {
      if (asText) return text;
      if (response.status === 204) return null;
      if (data && typeof data === 'object') return data;
      throw new ApiError(response.status, ['Сервер дал ответ, который панель не может прочитать.']);
    }
    const lines =
      response.status === 429 && !(data && typeof data.detail === 'string')
        ? ['Слишком много неудачных попыток входа. Подождите и повторите.']
        : describeFailure(response.status, data, text);
    const toolOutput = data && typeof data.tool_output === 'string' ? data.tool_output : '';
    const error = new ApiError(response.status, lines, toolOutput);
    if (response.status === 401 && signedIn) {
      error.handled = true;
      onUnauthorized(error.lines);
    }
    throw error;
  } finally {
    if (!quiet) onActivity(--inFlight);
  }
}

// Ends the session on the server (`path`: the sign-out address). Never fails: the tab forgets the token
// whatever the server says, and a session the server already ended is fine.
export async function logout(path) {
  const token = getToken();
  if (!token) return;
  try {
    // Not through api(): its 401 handling would lead to the sign-in page on
    // its own while the caller is already on the way there.
    await fetch(path, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
      cache: 'no-store',
    });
  } catch {
    // The panel is out of reach: the session ends by its timeout.
  }
}

// True for a name that is exactly "." or "..". As a path segment, encoded or
// not ("%2e" is read as "."), the browser takes it for a step within the path
// and resolves it before sending: "users/../password" would become the
// hub's own password.
export const isDotSegment = (name) => name === '.' || name === '..';

// One path segment of an API address for a name typed by the user or given
// by the server. Throws ApiError for a dot segment, which no encoding keeps a
// name, so that no request leaves with it.
export function seg(value) {
  const name = String(value);
  if (isDotSegment(name)) throw new ApiError(0, [`Имя «${name}» недопустимо в адресе запроса.`]);
  return encodeURIComponent(name);
}

// One path segment of a page's address (#/hubs/…) for a name. Never throws,
// so that a list still draws a name the API cannot take: its link leads to the
// not-found page, since the router refuses dot segments itself.
export const pageSeg = (value) => encodeURIComponent(String(value));
