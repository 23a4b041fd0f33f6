/*
 * Serves the group routes of a hub by turning requests into tool commands and the printed tables
 * into JSON. The handlers take hub and group from the path, check the body text that goes into a
 * script, and call run_or_fail before they build a success answer, so a failed run ends the
 * request there. The two membership handlers first read the user's own record, because joining and
 * unjoining depend on the group the user is in now. Nothing is kept between requests.
 */
#include "manage/groups.h"

#include <string>
#include <utility>

#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/text.h"
#include "manage/field_checks.h"
#include "manage/tool_reading.h"
#include "manage/tool_run.h"
#include "manage/users.h"

namespace {

struct GroupRef {
  std::string hub;
  std::string group;
};

GroupRef group_ref(const Request& request) {
  return {request.param("hub_name"), request.param("group_name")};
}

Json done(std::string message) { return {{"success", true}, {"message", std::move(message)}}; }

// Builds the tail shared by GroupCreate and GroupSet. It starts with a space because callers
// append it straight to the group name. An empty realname with the note "Night shift" gives:
// /REALNAME:none /NOTE:"Night shift". Both values are checked here, before they are quoted, so
// callers need no check of their own for them.
std::string names_part(const BodyJson& body) {
  const std::string realname = body.at("realname").get<std::string>();
  const std::string note = body.at("note").get<std::string>();
  check_script_value(realname, kFullName);
  check_script_value(note, kDescription);
  return " /REALNAME:" + script_text(realname) + " /NOTE:" + script_text(note);
}

}  // namespace

Json parse_group_members(std::string_view group_get_text) {
  Json members = Json::array();
  bool in_list = false;
  for (std::string_view line : lines(group_get_text)) {
    if (line.find("list of user names") != std::string_view::npos) {
      in_list = true;
      continue;
    }
    if (!in_list) continue;
    std::string_view name = trim(line);
    // Blank lines, table rows and the success line are not members. Before the first member they
    // are skipped, so a blank line under the heading does no harm; after it, the first such line
    // ends the list. A group without members reaches the success line with nothing collected and
    // gives an empty array.
    if (name.empty() || line.find('|') != std::string_view::npos ||
        name.find(kSuccessMarker) != std::string_view::npos) {
      if (!members.empty() || name.find(kSuccessMarker) != std::string_view::npos) break;
      continue;
    }
    members.push_back(std::string(name));
  }
  return members;
}

Json get_groups(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const CommandResult read = run_or_fail(hub_script(hub, "GroupList"), {Target::kHub, hub});
  Json groups = Json::array();
  for (const Json& record : item_records(command_text(read, "GroupList"), "Group Name")) {
    // A count that can't be read as a number becomes null in the answer, which keeps it apart from
    // a real 0.
    std::optional<std::uint64_t> users = tool_number(text_of(record, "Num Users"));
    groups.push_back({{"name", text_of(record, "Group Name")},
                      {"realname", text_of(record, "Full Name")},
                      {"note", text_of(record, "Description")},
                      {"num_users", users ? Json(*users) : Json(nullptr)}});
  }
  return {{"success", true}, {"groups", std::move(groups)}};
}

const BodyType NEW_GROUP{
    "NewGroup",
    {{"name", "Имя группы", FieldType::kText, Presence::kRequired, nullptr, &kGroupName},
     {"realname", "Полное имя", FieldType::kText, Presence::kDefault, "", &kFullName},
     {"note", "Описание", FieldType::kText, Presence::kDefault, "", &kDescription}}};

Json create_group(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const std::string name = request.body.at("name").get<std::string>();
  check_script_value(name, kGroupName);
  // names_part runs while the script is being built, so a refused realname or note throws before
  // the tool is started and no half-described group is created.
  run_or_fail(hub_script(hub, "GroupCreate " + name + names_part(request.body)),
              {Target::kGroup, hub, name});
  return done("Группа " + name + " создана");
}

Json get_group(const Request& request) {
  GroupRef ref = group_ref(request);
  const CommandResult read = run_or_fail(hub_script(ref.hub, "GroupGet " + ref.group),
                                         {Target::kGroup, ref.hub, ref.group});
  const std::string& text = command_text(read, "GroupGet");
  // item_object reads the key and value table and parse_group_members the list of names, both from
  // the one output, so a single run serves the whole answer.
  Json record = item_object(text);
  return {{"success", true},
          {"group",
           {{"name", text_of(record, "Group Name")},
            {"realname", text_of(record, "Full Name")},
            {"note", text_of(record, "Description")},
            {"members", parse_group_members(text)}}}};
}

// The defaults matter: names_part reads both fields with at(), which throws on a missing key, so
// an absent field has to arrive as "".
const BodyType GROUP_CHANGE{
    "GroupChange",
    {{"realname", "Полное имя", FieldType::kText, Presence::kDefault, "", &kFullName},
     {"note", "Описание", FieldType::kText, Presence::kDefault, "", &kDescription}}};

Json update_group(const Request& request) {
  GroupRef ref = group_ref(request);
  run_or_fail(hub_script(ref.hub, "GroupSet " + ref.group + names_part(request.body)),
              {Target::kGroup, ref.hub, ref.group});
  return done("Группа " + ref.group + " изменена");
}

Json delete_group(const Request& request) {
  GroupRef ref = group_ref(request);
  run_or_fail(hub_script(ref.hub, "GroupDelete " + ref.group),
              {Target::kGroup, ref.hub, ref.group});
  return done("Группа " + ref.group + " удалена");
}

const BodyType GROUP_MEMBER{
    "GroupMember",
    {{"username", "Имя пользователя", FieldType::kText, Presence::kRequired, nullptr, &kUserName}}};

Json add_group_member(const Request& request) {
  GroupRef ref = group_ref(request);
  const std::string username = request.body.at("username").get<std::string>();
  check_script_value(username, kUserName);
  // A user is in one group at most, and GroupJoin moves him without a word:
  // the group he leaves is read first, so the answer can name it.
  const std::string current = text_of(item_object(read_user_get(ref.hub, username)), "Group Name");
  // The tool's record may show a user without a group as "-", so that is treated like an empty
  // value and not reported as a group he was moved from.
  const bool in_group = !current.empty() && current != "-";
  // Compared without regard to case: a path naming "sales" matches a user whose record says
  // "Sales". The message then uses the spelling from the record.
  if (in_group && to_lower(current) == to_lower(ref.group))
    return done("Пользователь " + username + " уже состоит в группе " + current);
  // The subject carries the group as well as the user, since the command involves both.
  run_or_fail(hub_script(ref.hub, "GroupJoin " + ref.group + " /USERNAME:" + username),
              {Target::kUser, ref.hub, username, ref.group});
  if (in_group)
    return done("Пользователь " + username + " перенесён из группы " + current + " в группу " +
                ref.group);
  return done("Пользователь " + username + " добавлен в группу " + ref.group);
}

Json remove_group_member(const Request& request) {
  GroupRef ref = group_ref(request);
  const std::string& username = request.param("username");
  // GroupUnjoin names no group: it takes the user out of whichever holds it.
  Json user = item_object(read_user_get(ref.hub, username));
  // This check has to come before the run, or a request naming the wrong group would take the user
  // out of a different one. A user in no group fails the comparison too and gets the same 404.
  if (to_lower(text_of(user, "Group Name")) != to_lower(ref.group))
    throw ApiError(404, "Пользователь " + username + " не состоит в группе " + ref.group);
  run_or_fail(hub_script(ref.hub, "GroupUnjoin " + username), {Target::kUser, ref.hub, username});
  return done("Пользователь " + username + " исключён из группы " + ref.group);
}
