/*
 * Reads the VPN server's certificate through the tool, replaces it with a new or an imported one,
 * and remembers the certificates that issued it. An import passes certificate_pair_problem, then a
 * run that takes a snapshot, and last keep_issuers, so a refused pair changes nothing. The issuers
 * live in one JSON file under BASE_DIR, guarded by CHAIN_MUTEX and keyed by the SHA-256 digest of
 * the server's certificate. stored_issuers compares that digest with the one it is asked about, so
 * a chain left over from another certificate is not returned.
 */
#include "manage/server_cert.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/script_values.h"
#include "core/api_error.h"
#include "core/clock.h"
#include "core/settings.h"
#include "core/text.h"
#include "manage/certificate_reading.h"
#include "manage/config_snapshots.h"
#include "manage/panel_file.h"
#include "manage/tool_failure.h"
#include "manage/tool_run.h"
#include "manage/tool_workspace.h"

namespace {

constexpr std::size_t kMaxPemBytes = 64 * 1024;
constexpr std::string_view kCertFile = "server.cer";
constexpr std::string_view kKeyFile = "server.key";
constexpr long long kExpiryWarningDays = 30;

std::string iso(long long seconds) {
  const std::tm utc = utc_fields(static_cast<std::time_t>(seconds));
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Upper-case pairs joined by colons: the bytes 10 and 255 give "0A:FF". The same text is the key
// stored in the chain file, so a change of form here makes stored_issuers miss the chain saved
// before it.
std::string hex_pairs(const std::vector<unsigned char>& bytes) {
  static const char* kHex = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ':';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

std::mutex CHAIN_MUTEX;

std::filesystem::path chain_file() { return BASE_DIR / ".server_chain.json"; }

// Keeps `issuers` (PEM blocks) for the server's certificate `server_pem`,
// none when `issuers` is empty, and gives back what it kept.
IssuerChain keep_issuers(std::string_view server_pem,
                         const std::vector<std::string_view>& issuers) {
  // Stays an empty object when there are no issuers or the server's certificate cannot be read. It
  // is saved even then, which is how an earlier chain is forgotten.
  BodyJson file = BodyJson::object();
  IssuerChain kept;
  const std::optional<CertificateFacts> server = read_certificate_facts(server_pem);
  if (server && !issuers.empty()) {
    // A block from pem_blocks stops at its closing dashes, so the line feed must be added or two
    // blocks would run together.
    for (std::string_view block : issuers) kept.pem.append(block).push_back('\n');
    // Order matters: only the last issuer is tested, by equal subject and issuer names, so a root
    // placed before an intermediate leaves reaches_root false.
    const std::optional<CertificateFacts> last = read_certificate_facts(issuers.back());
    kept.reaches_root = last && last->subject == last->issuer;
    file = {{"certificate_sha256", hex_pairs(server->sha256)},
            {"issuers", kept.pem},
            {"reaches_root", kept.reaches_root}};
  }
  std::lock_guard lock(CHAIN_MUTEX);
  save_panel_file(chain_file(), file);
  return kept;
}

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The PEM blocks of `pem` ("-----BEGIN ..." to the end of its "-----END
// ...-----" line), in order; anything between them is left out.
std::vector<std::string_view> pem_blocks(std::string_view pem) {
  std::vector<std::string_view> blocks;
  constexpr std::string_view kEnd = "-----END ";
  // Each turn takes one block and looks for the next from where it stopped. A block without a
  // complete END line runs to the end of the text, after which the search finds nothing and the
  // loop ends. The views point into `pem`, which must outlive them.
  for (std::size_t at = pem.find("-----BEGIN "); at != std::string_view::npos;) {
    const std::size_t end = pem.find(kEnd, at);
    // The search for the closing dashes starts after "-----END ", or it would find the dashes that
    // open the END line; the 5 added to `close` takes in the closing ones.
    const std::size_t close =
        end == std::string_view::npos ? end : pem.find("-----", end + kEnd.size());
    const std::size_t stop = close == std::string_view::npos ? pem.size() : close + 5;
    blocks.push_back(pem.substr(at, stop - at));
    at = pem.find("-----BEGIN ", stop);
  }
  return blocks;
}

bool is_certificate_block(std::string_view block) {
  return block.starts_with("-----BEGIN CERTIFICATE-----") && is_pem_certificate(block);
}

// The server's certificate of `cert_pem`, its first block, as the tool is to
// get it.
std::string server_certificate(std::string_view cert_pem) {
  // front() needs at least one block, which certificate_pair_problem has established before the
  // import gets here.
  return std::string(pem_blocks(cert_pem).front()) + "\n";
}

}  // namespace

std::optional<Json> describe_certificate(std::string_view data, long long now) {
  if (data.size() > kMaxPemBytes) return std::nullopt;
  const std::optional<CertificateFacts> facts = read_certificate_facts(data);
  if (!facts) return std::nullopt;
  const std::optional<long long>& from = facts->not_before;
  const std::optional<long long>& to = facts->not_after;
  // A date the certificate lacks becomes null, and without an end date `expired` is false. The
  // division drops the fraction toward zero: 90000 seconds left give 1 day, and less than a day on
  // either side of the end gives 0, so `expired` has to tell those two apart.
  Json answer = {{"subject", facts->subject},
                 {"issuer", facts->issuer},
                 {"common_name", facts->common_name},
                 {"not_before", from ? Json(iso(*from)) : Json(nullptr)},
                 {"not_after", to ? Json(iso(*to)) : Json(nullptr)},
                 {"days_left", to ? Json((*to - now) / 86400) : Json(nullptr)},
                 {"expired", to && *to < now},
                 {"serial", facts->serial},
                 {"sha256", hex_pairs(facts->sha256)},
                 {"sha1", hex_pairs(facts->sha1)}};
  return answer;
}

std::optional<std::string> certificate_pair_problem(std::string_view cert_pem,
                                                    std::string_view key_pem, long long now) {
  if (cert_pem.size() > kMaxPemBytes || key_pem.size() > kMaxPemBytes)
    return "Сертификат или ключ слишком велик";
  const std::vector<std::string_view> blocks = pem_blocks(cert_pem);
  if (blocks.empty() || !std::all_of(blocks.begin(), blocks.end(), is_certificate_block))
    return "Сертификат должен состоять из блоков PEM (BEGIN CERTIFICATE): сначала сертификат "
           "сервера, за ним, если есть, промежуточные";
  const std::optional<CertificateFacts> facts = read_certificate_facts(blocks.front());
  if (!facts) return "Сертификат не читается как PEM";
  if (facts->not_after && *facts->not_after < now)
    return "Срок действия сертификата истёк " + std::to_string((now - *facts->not_after) / 86400) +
           " дн. назад (" + iso(*facts->not_after) +
           "): клиенты SSTP и OpenVPN его не примут. Загрузите действующий сертификат";
  if (!facts->rsa_key)
    return "VPN-сервер принимает только сертификаты с ключом RSA, а ключ этого сертификата "
           "другого типа (например, ECDSA). Выпустите сертификат с ключом RSA";
  const std::vector<std::string_view> keys = pem_blocks(key_pem);
  // The label test accepts PRIVATE KEY with a word before it, such as RSA or ENCRYPTED; whether
  // the key can be read at all is left to match_private_key.
  if (keys.size() != 1 || keys.front().find("PRIVATE KEY-----") == std::string_view::npos)
    return "Закрытый ключ должен быть одним блоком PEM без пароля";
  switch (match_private_key(blocks.front(), key_pem)) {
    case KeyMatch::kUnreadable:
      return "Закрытый ключ не читается (PEM без пароля)";
    case KeyMatch::kDiffers:
      return "Закрытый ключ не подходит к сертификату";
    case KeyMatch::kMatches:
      break;
  }
  return std::nullopt;
}

IssuerChain stored_issuers(const std::vector<unsigned char>& server_sha256) {
  BodyJson file;
  {
    std::lock_guard lock(CHAIN_MUTEX);
    file = load_panel_file(chain_file());
  }
  const auto digest = file.find("certificate_sha256");
  const auto issuers = file.find("issuers");
  const auto root = file.find("reaches_root");
  // A missing field, issuers that are not text or another digest all read as no chain. The digest
  // differs as soon as the server has a certificate other than the imported one, whoever put it
  // there.
  if (digest == file.end() || issuers == file.end() || !issuers->is_string() ||
      *digest != hex_pairs(server_sha256))
    return {};
  return {issuers->get<std::string>(), root != file.end() && *root == true};
}

Json get_server_cert(const Request&) {
  ToolWorkspace workspace;
  const std::string script = "ServerCertGet " + std::string(kCertFile);
  CommandResult result = workspace.run(script, kDefaultToolTimeout);
  std::optional<std::string> data = workspace.take(kCertFile, kMaxPemBytes);
  judged(std::move(result), script);
  if (!data) throw ApiError(500, "VPN-сервер не отдал сертификат");
  std::optional<Json> certificate = describe_certificate(*data, now_seconds());
  if (!certificate) throw ApiError(500, "Сертификат сервера не читается");
  // Worked out before the answer moves `certificate` away. The limit is inclusive: 30 days left
  // warns, 31 does not, and an unknown end date gives no warning.
  const bool soon = (*certificate)["days_left"].is_number() &&
                    (*certificate)["days_left"].get<long long>() <= kExpiryWarningDays;
  return {{"success", true}, {"certificate", std::move(*certificate)}, {"expires_soon", soon}};
}

const BodyType CERT_REGENERATION{"CertRegeneration",
                                 {{"common_name", "Общее имя (CN)", FieldType::kText,
                                   Presence::kDefault, "", &kCertCommonName}}};

Json regenerate_server_cert(const Request& request) {
  const std::string name = request.body.at("common_name").get<std::string>();
  if (name.empty()) throw ApiError(400, "Общее имя (CN) обязательно");
  check_script_value(name, kCertCommonName);
  // The kept issuers are dropped only once this call has returned, so an exception from it leaves
  // the chain as it was.
  run_after_snapshot("Перед заменой сертификата", "ServerCertRegenerate " + name);
  keep_issuers("", {});  // none: the new certificate signs itself
  return changed("Создан новый сертификат для " + name);
}

const BodyType CERT_IMPORT{
    "CertImport",
    {{"certificate", "Сертификат", FieldType::kText, Presence::kDefault, ""},
     {"private_key", "Закрытый ключ", FieldType::kText, Presence::kDefault, ""}}};

Json import_server_cert(const Request& request) {
  const std::string cert = request.body.at("certificate").get<std::string>();
  const std::string key = request.body.at("private_key").get<std::string>();
  if (cert.empty() || key.empty()) throw ApiError(400, "Нужны сертификат и закрытый ключ");
  if (std::optional<std::string> problem = certificate_pair_problem(cert, key, now_seconds()))
    throw ApiError(400, *problem);
  ToolWorkspace workspace;
  workspace.put(kCertFile, server_certificate(cert));
  workspace.put(kKeyFile, key);
  // Named options take the absolute names of the private directory.
  const std::string script = "ServerCertSet /LOADCERT:" + path_text(workspace.path() / kCertFile) +
                             " /LOADKEY:" + path_text(workspace.path() / kKeyFile);
  // The lambda runs the script in this workspace, which must stay alive until the call returns
  // because the script names files in it.
  run_after_snapshot("Перед заменой сертификата", script, [&](std::string_view text) {
    return workspace.run(text, kDefaultToolTimeout);
  });
  // The views point into `cert`, not into the vector, so `server` stays valid after the first
  // element is erased.
  std::vector<std::string_view> issuers = pem_blocks(cert);
  const std::string_view server = issuers.front();
  issuers.erase(issuers.begin());
  const std::optional<CertificateFacts> facts = read_certificate_facts(server);
  // A self-signed certificate has no issuer to keep, so certificates after it are ignored and
  // keep_issuers clears the stored chain.
  const bool self_signed = facts && facts->subject == facts->issuer;
  const IssuerChain kept = keep_issuers(server, self_signed ? decltype(issuers)() : issuers);
  if (self_signed) return changed("Сертификат сервера заменён");
  if (issuers.empty())
    return changed(
        "Сертификат сервера заменён. Он выпущен центром сертификации: чтобы клиенты OpenVPN могли "
        "проверить сервер, загрузите его вместе с промежуточными и корневым сертификатами центра");
  // The tool keeps the first certificate of a file and drops the others, and
  // the server hands its clients nothing but that one.
  return changed(
      "Сертификат сервера заменён. Остальные сертификаты цепочки (" +
      std::to_string(issuers.size()) +
      ") VPN-сервер не хранит и клиентам не передаёт; панель впишет их в профили OpenVPN" +
      (kept.reaches_root ? ""
                         : ", но без корневого сертификата центра клиент OpenVPN сервер не "
                           "проверит: добавьте его последним"));
}
