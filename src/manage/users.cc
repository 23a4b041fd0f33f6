/*
 * Serves the requests about a hub's users: listing, details, creation, changes, turning on and
 * off, passwords and deletion. Handlers check the values, build a script and run it through
 * run_or_fail, which ends the request on failure; readings from UserList and UserGet are merged by
 * user_record. Turning a user off sets the Access policy and ends its sessions. A panel file under
 * one lock remembers which policies that created, so that turning the user on can remove them, and
 * deleting a user clears its entry.
 */
#include "manage/users.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/run_scope.h"
#include "bridge/script_values.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/settings.h"
#include "core/text.h"
#include "manage/field_checks.h"
#include "manage/panel_file.h"
#include "manage/quotas.h"
#include "manage/tool_reading.h"
#include "manage/tool_run.h"

namespace {

// Columns other than these two are dropped. A "-" stands for an empty full name, and the login
// count stays the text the tool printed, unlike the number in user_record.
void map_user_field(Json& user, const std::string& key, const std::string& value) {
  if (key == "Full Name")
    user["realname"] = value == "-" ? "" : value;
  else if (key == "Num Logins")
    user["num_logins"] = value;
}

// Above this many users get_user_states sends no UserGet, and "enabled" is null for the whole
// list.
constexpr std::size_t kMaxUsersWithState = 500;

Json time_of(const Json& record, const char* key) { return tool_time_json(text_of(record, key)); }

Json direction(const Json& record, const char* way) {
  // The way is the first word of the tool's keys: "Outgoing" reads "Outgoing Unicast Packets" and
  // its three neighbours.
  std::string prefix = std::string(way) + " ";
  return {{"unicast_packets", number_of(record, (prefix + "Unicast Packets").c_str())},
          {"unicast_bytes", number_of(record, (prefix + "Unicast Total Size").c_str())},
          {"broadcast_packets", number_of(record, (prefix + "Broadcast Packets").c_str())},
          {"broadcast_bytes", number_of(record, (prefix + "Broadcast Total Size").c_str())}};
}

// The user's own Access policy, from the policy table UserGet prints after a
// blank line when the user has one: false only when it says No.
bool access_allowed(std::string_view user_get_text) {
  // Only tables of three columns can be the policy, with the name in the first and the value in
  // the third. Empty text holds no table and so gives true, which is why a caller without a
  // UserGet reading must not take the answer as known.
  for (const ToolTable& table : read_tables(user_get_text)) {
    if (table.header.size() != 3) continue;
    for (const std::vector<std::string>& row : table.rows)
      if (row.size() == 3 && row[0] == "Access") return row[2] != "No";
  }
  return true;
}

// True when UserGet printed a policy of the user's own; without one the
// user's group's policy (or the hub's default) is the one that counts.
bool has_own_policy(std::string_view user_get_text) {
  for (std::string_view line : lines(user_get_text))
    if (trim(line) == "Security Policy Set for this User") return true;
  return false;
}

// The users whose own policy was made by turning them off (they had none
// before), so that turning them on removes it again: "hub/user" in lower
// case, as the server compares names. Beside the credential file; one lock
// orders every read and save.
std::mutex MADE_POLICIES_MUTEX;

std::filesystem::path made_policies_file() { return BASE_DIR / kMadePoliciesFileName; }

// "HUB2" and "User1" give "hub2/user1", so the spelling used in a request does not matter.
std::string user_key(const std::string& hub, const std::string& username) {
  return to_lower(hub) + "/" + to_lower(username);
}

bool policy_was_made(const std::string& key) {
  // The lock covers only the reading of the file and is free again before the caller runs the
  // tool.
  std::lock_guard lock(MADE_POLICIES_MUTEX);
  BodyJson file = load_panel_file(made_policies_file());
  return file.contains("users") && file["users"].is_object() && file["users"].contains(key);
}

void record_made_policy(const std::string& key, bool made) {
  // Held from load to save, so two requests changing different users cannot write over each
  // other's entry.
  std::lock_guard lock(MADE_POLICIES_MUTEX);
  BodyJson file = load_panel_file(made_policies_file());
  // A missing "users" or one that is not an object is replaced by an empty one, which the lookups
  // below need.
  if (!file.contains("users") || !file["users"].is_object()) file["users"] = BodyJson::object();
  // The file is written only when the entry really appears or disappears.
  if (file["users"].contains(key) == made) return;
  if (made)
    file["users"][key] = true;
  else
    file["users"].erase(key);
  save_panel_file(made_policies_file(), file);
}

// UserGet's value comes first and UserList's fills in when it is empty. A "-" means no group and
// becomes the empty string.
std::string group_of(const Json& list_record, const Json& get_record) {
  std::string group = text_of(get_record, "Group Name");
  if (group.empty()) group = text_of(list_record, "Group Name");
  return group == "-" ? std::string() : group;
}

// Both readings in one run, so the merge sees one moment. UserGet prints no
// last login: only UserList has it, so the user page reads the hub's list.
Json read_user(const HubUserPath& ref) {
  const CommandResult read = run_or_fail(hub_script(ref.hub, "UserList\nUserGet " + ref.username),
                                         {Target::kUser, ref.hub, ref.username});
  // Stays an empty object when no row has the name; the fields that only the list provides are
  // then null.
  Json list_record = Json::object();
  for (Json& record : user_list_records(command_text(read, "UserList")))
    if (to_lower(text_of(record, "User Name")) == to_lower(ref.username))
      list_record = std::move(record);
  return user_record(list_record, command_text(read, "UserGet"));
}

}  // namespace

Json user_list_records(std::string_view user_list_text) {
  return item_records(user_list_text, "User Name");
}

// Either source may be empty: update_user passes no list record, and get_user_states passes no
// UserGet text for a user it could not read. Fields found in both are taken from one and filled
// from the other, and a counter or time found in neither is null rather than 0.
Json user_record(const Json& list_record, std::string_view user_get_text) {
  Json get_record = item_object(user_get_text);
  // The three name fields come from one source, so a description left empty in UserGet is not
  // filled from the list.
  const Json& names = get_record.contains("User Name") ? get_record : list_record;
  std::string group = group_of(list_record, get_record);
  // The list's expiry is preferred here, while the login count below prefers UserGet.
  Json expires = time_of(list_record, "Expiration Date");
  if (expires.is_null()) expires = time_of(get_record, "Expiration Date");
  std::string auth = text_of(get_record, "Auth Type");
  if (auth.empty()) auth = text_of(list_record, "Auth Method");
  Json num_logins = number_of(get_record, "Number of Logins");
  if (num_logins.is_null()) num_logins = number_of(list_record, "Num Logins");
  Json user = {{"username", text_of(names, "User Name")},
               {"realname", text_of(names, "Full Name")},
               {"note", text_of(names, "Description")},
               {"group", group.empty() ? Json(nullptr) : Json(group)},
               {"auth_type", auth},
               {"expires", expires},
               {"last_login", time_of(list_record, "Last Login")},
               {"created", time_of(get_record, "Created on")},
               {"updated", time_of(get_record, "Updated on")},
               {"num_logins", num_logins},
               {"transfer_bytes", number_of(list_record, "Transfer Bytes")},
               {"transfer_packets", number_of(list_record, "Transfer Packets")},
               {"enabled", access_allowed(user_get_text)}};
  // "Created on" shows that UserGet was read; without it "traffic" is left out instead of being
  // filled with nulls.
  if (get_record.contains("Created on"))
    user["traffic"] = {{"outgoing", direction(get_record, "Outgoing")},
                       {"incoming", direction(get_record, "Incoming")}};
  return user;
}

std::string read_user_get(const std::string& hub, const std::string& username) {
  const CommandResult read =
      run_or_fail(hub_script(hub, "UserGet " + username), {Target::kUser, hub, username});
  return command_text(read, "UserGet");
}

// The user is read first, because both the present Access value and whether a policy exists decide
// what is sent and recorded. Returns the sessions picked for disconnection, which is an empty list
// when turning on.
std::vector<std::string> set_user_access(const std::string& hub, const std::string& username,
                                         bool enabled) {
  const Subject user{Target::kUser, hub, username};
  const std::string key = user_key(hub, username);
  const std::string user_get = read_user_get(hub, username);
  // When the user is already off, turning it off again leaves the record alone. Otherwise the
  // policy made the first time would be taken for the user's own and its mark cleared, and turning
  // the user on would no longer remove it.
  const bool on = access_allowed(user_get);
  if (enabled) {
    // With Access already on, nothing is sent to the server, but the record is still cleared
    // below.
    if (!on) {
      // The server has no way to take one value out of a policy: a policy
      // made by turning the user off goes whole, one of the user's own keeps
      // everything but Access.
      run_or_fail(hub_script(hub, policy_was_made(key)
                                      ? "UserPolicyRemove " + username
                                      : "UserPolicySet " + username + " /NAME:Access /VALUE:yes"),
                  user);
    }
    // Comes after the run on purpose: if the run throws, the mark stays and a second try still
    // knows to remove the policy. Cleared earlier, that try would choose UserPolicySet and leave
    // the made policy in place.
    record_made_policy(key, false);
    return {};
  }
  // Setting Access gives a user without a policy of its own the hub's
  // default policy, which then stands in for the group's.
  if (on) record_made_policy(key, !has_own_policy(user_get));
  // The record has been written before this run changes the policy. SessionList follows in the
  // same script, so it is taken after Access was set to no and includes sessions opened up to
  // then.
  const CommandResult read = run_or_fail(
      hub_script(hub, "UserPolicySet " + username + " /NAME:Access /VALUE:no\nSessionList"), user);
  std::vector<std::string> names;
  std::string commands;
  for (const Json& session : item_records(command_text(read, "SessionList"), "Session Name")) {
    // The list covers the whole hub, so other users' sessions are passed over.
    if (to_lower(text_of(session, "User Name")) != to_lower(username)) continue;
    std::string name = text_of(session, "Session Name");
    // A space or a quote would change how the script line is split into arguments; such a session
    // is neither disconnected nor returned.
    if (name.empty() || name.find_first_of(" \"") != std::string::npos) continue;
    names.push_back(name);
    commands += "SessionDisconnect " + name + "\n";
  }
  // A session that ended in between is gone either way: the run's result
  // does not change the answer.
  if (!commands.empty()) run_as_admin(script_lines(hub_script(hub, commands)));
  return names;
}

Json get_user_detail(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  Json user = read_user(ref);
  // quota_status takes the finished record, so the user has to be read first.
  user["quota"] = quota_status(ref.hub, user);
  return {{"success", true}, {"user", std::move(user)}, {"server_time_zone", server_time_zone()}};
}

// No field is required or has a default, so a missing field can be told from an empty one: a
// missing note is kept, while "" clears it.
const BodyType USER_CHANGE{
    "UserChange",
    {{"realname", "Полное имя", FieldType::kText, Presence::kOptional, nullptr, &kFullName},
     {"note", "Описание", FieldType::kText, Presence::kOptional, nullptr, &kDescription},
     {"group", "Группа", FieldType::kText, Presence::kOptional, nullptr, &kUserGroup},
     {"expires", "Срок действия", FieldType::kTextOrNull, Presence::kOptional}}};

Json update_user(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  const BodyJson& body = request.body;
  // Gives nullopt for a field the body leaves out and otherwise the checked text. get_ref needs a
  // string, which the kText fields of USER_CHANGE declare.
  auto given = [&body](const char* key, const ScriptValue& kind) -> std::optional<std::string> {
    if (!body.contains(key)) return std::nullopt;
    const std::string& text = body.at(key).get_ref<const std::string&>();
    check_script_value(text, kind);
    return text;
  };
  std::optional<std::string> realname = given("realname", kFullName);
  std::optional<std::string> note = given("note", kDescription);
  std::optional<std::string> group = given("group", kUserGroup);
  std::optional<std::string> expires;
  if (body.contains("expires")) expires = tool_expiry(body.at("expires"), "Срок действия");
  if (!realname && !note && !group && !expires)
    throw ApiError(400, "Нет изменений: укажите полное имя, описание, группу или срок действия");
  std::string commands;
  // Stays empty when only the expiry changes, so a failure then names no group.
  std::string group_value;
  // With a body of just {"note": "x"}, UserGet supplies the full name and the group, and UserSet
  // sends them back with the new note. When the body gives the three of them, the extra reading is
  // skipped.
  if (realname || note || group) {
    // UserSet takes all three at once; what the body leaves out is kept.
    Json current = (realname && note && group)
                       ? Json::object()
                       : user_record(Json::object(), read_user_get(ref.hub, ref.username));
    std::string realname_value = realname ? *realname : text_of(current, "realname");
    std::string note_value = note ? *note : text_of(current, "note");
    group_value = group ? *group : text_of(current, "group");
    // Values read back from the server did not pass through the checks in given, so the final ones
    // are checked before they enter the script. The group is written without quotes and is checked
    // under the default rule.
    check_command_value(realname_value, Quoting::kQuoted);
    check_command_value(note_value, Quoting::kQuoted);
    check_command_value(group_value);
    // An empty group has to be sent as the word none. The line feed at the end lets UserExpiresSet
    // follow on its own line.
    commands += "UserSet " + ref.username +
                " /GROUP:" + (group_value.empty() ? std::string("none") : group_value) +
                " /REALNAME:" + script_text(realname_value) + " /NOTE:" + script_text(note_value) +
                "\n";
  }
  if (expires) commands += "UserExpiresSet " + ref.username + " /EXPIRES:" + *expires + "\n";
  // Both changes go in one script. As the tool stops at the first failure, a refused UserSet means
  // that the expiry is not touched.
  run_or_fail(hub_script(ref.hub, commands), {Target::kUser, ref.hub, ref.username, group_value});
  return {{"success", true}, {"message", "Пользователь " + ref.username + " изменён"}};
}

Json disable_user(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  std::vector<std::string> sessions = set_user_access(ref.hub, ref.username, false);
  return {{"success", true},
          {"message", "Пользователь " + ref.username + " отключён"},
          {"disconnected", sessions}};
}

Json enable_user(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  // Asked before anything is changed, so a user over its quota gets 409 and keeps its present
  // Access value.
  if (quota_exhausted(ref.hub, ref.username))
    throw ApiError(409, "Квота трафика пользователя " + ref.username +
                            " исчерпана: чтобы включить его, сбросьте счётчик или увеличьте лимит");
  // The list it returns is empty when turning on, so the answer below gives an empty array to keep
  // the same shape as disable_user's.
  set_user_access(ref.hub, ref.username, true);
  return {{"success", true},
          {"message", "Пользователь " + ref.username + " включён"},
          {"disconnected", Json::array()}};
}

// Lists the hub's users with their Access state and quota. One run reads UserList, then a second
// pass runs UserGet for the users on a shared session; a user whose UserGet gave nothing still
// appears, with "enabled" null.
Json get_user_states(const Request& request) {
  // One UserGet per user, all on one session.
  HeavyRunScope heavy;
  const std::string& hub = request.param("hub_name");
  const CommandResult read = run_or_fail(hub_script(hub, "UserList"), {Target::kHub, hub});
  Json list = user_list_records(command_text(read, "UserList"));
  // The Access policy is only in UserGet: one more run reads them all.
  std::vector<std::string> user_gets;
  if (list.size() <= kMaxUsersWithState) {
    std::vector<std::string> commands;
    for (const Json& record : list) {
      std::string name = text_of(record, "User Name");
      // A name with a space or a quote cannot stand unquoted in the command, so no UserGet is sent
      // for it.
      if (name.find_first_of(" \"") == std::string::npos) commands.push_back("UserGet " + name);
    }
    if (!commands.empty()) {
      // A user that cannot be read (gone meanwhile) must not hide the others.
      const CommandResult result = run_each_on_hub(hub, commands);
      // The hub's selection is among the outputs too, so only UserGet is taken. A failed one
      // leaves an empty text, which counts as not known below.
      for (const CommandOutput& output : result.commands)
        if (output.name == "UserGet") user_gets.push_back(output.code == 0 ? output.text : "");
    }
  }
  Json users = Json::array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    bool known = i < user_gets.size() && !user_gets[i].empty();
    Json user = user_record(list[i], known ? user_gets[i] : std::string_view());
    // The list answer goes without the traffic details, which get_user_detail provides.
    user.erase("traffic");
    // user_record reports true for an empty text, so an unread state has to be overwritten, or the
    // user would be shown as enabled.
    if (!known) user["enabled"] = nullptr;
    user["quota"] = quota_status(hub, user);
    users.push_back(std::move(user));
  }
  return {{"success", true}, {"users", std::move(users)}, {"server_time_zone", server_time_zone()}};
}

// Builds the short records of get_hub_users: the name goes under "username", and map_user_field
// picks what else is kept.
Json parse_user_list(std::string_view output) {
  return group_records(output, "User Name", "username", Json::object(), map_user_field);
}

// Needs a single run and sends no UserGet, so unlike get_user_states it tells nothing about Access
// or quotas.
Json get_hub_users(const Request& request) {
  const std::string& hub = request.param("hub_name");
  CommandResult result = run_or_fail(hub_script(hub, "UserList"), {Target::kHub, hub});
  return {{"success", true}, {"users", parse_user_list(result.stdout_text)}};
}

// The optional texts default to "", so create_user can read them with at(). The expiry has no
// default and must be looked for with contains.
const BodyType NEW_USER{
    "NewUser",
    {{"username", "Имя пользователя", FieldType::kText, Presence::kRequired, nullptr, &kUserName},
     {"password", "Пароль пользователя", FieldType::kText, Presence::kRequired, nullptr,
      &kUserPassword},
     {"realname", "Полное имя", FieldType::kText, Presence::kDefault, "", &kFullName},
     {"note", "Описание", FieldType::kText, Presence::kDefault, "", &kDescription},
     {"group", "Группа", FieldType::kText, Presence::kDefault, "", &kUserGroup},
     {"expires", "Срок действия", FieldType::kTextOrNull, Presence::kOptional}}};

// The values are checked and the expiry converted before the first run, so a value refused there
// leaves no user behind. Creation, password and expiry are then separate runs in this order, since
// the last two need the user to exist; an error from one of them reaches the client after the user
// was created.
Json create_user(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const BodyJson& body = request.body;
  const std::string username = body.at("username").get<std::string>();
  const std::string password = body.at("password").get<std::string>();
  const std::string realname = body.at("realname").get<std::string>();
  const std::string note = body.at("note").get<std::string>();
  const std::string group = body.at("group").get<std::string>();
  check_script_value(username, kUserName);
  check_script_value(password, kUserPassword);
  check_script_value(realname, kFullName);
  check_script_value(note, kDescription);
  check_script_value(group, kUserGroup);
  std::optional<std::string> expires;
  if (body.contains("expires")) expires = tool_expiry(body.at("expires"), "Срок действия");
  // Carries the group as well, so that a failure over a missing group can name it.
  const Subject user{Target::kUser, hub, username, group};
  run_or_fail(
      hub_script(hub, "UserCreate " + username +
                          " /GROUP:" + (group.empty() ? std::string("none") : group) +
                          " /REALNAME:" + script_text(realname) + " /NOTE:" + script_text(note)),
      user);
  run_or_fail(hub_script(hub, "UserPasswordSet " + username + " /PASSWORD:" + password), user);
  // "none" sets no date, so no command is sent for it.
  if (expires && *expires != "none")
    run_or_fail(hub_script(hub, "UserExpiresSet " + username + " /EXPIRES:" + *expires), user);
  return changed("Пользователь " + username + " создан");
}

const BodyType USER_PASSWORD{"UserPassword",
                             {{"password", "Пароль пользователя", FieldType::kText,
                               Presence::kRequired, nullptr, &kUserPassword}}};

Json set_user_password(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const std::string& username = request.param("username");
  const std::string password = request.body.at("password").get<std::string>();
  // The password is put into the script line as it is, without script_text, so it must pass this
  // check first.
  check_script_value(password, kUserPassword);
  return change(hub_script(hub, "UserPasswordSet " + username + " /PASSWORD:" + password),
                "Пароль пользователя " + username + " изменён", {Target::kUser, hub, username});
}

Json delete_user(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const std::string& username = request.param("username");
  // A failed deletion throws here, so the record below is cleared only for a user that is really
  // gone.
  Json answer = change(hub_script(hub, "UserDelete " + username),
                       "Пользователь " + username + " удалён", {Target::kUser, hub, username});
  // A later user of the same name has nothing to do with this one's policy.
  record_made_policy(user_key(hub, username), false);
  return answer;
}
