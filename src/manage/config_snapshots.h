#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/body_types.h"
#include "core/request.h"
#include "manage/tool_run.h"

// Configuration history: copies of the VPN server's configuration ("ConfigGet")
// kept in BASE_DIR/snapshots (a 0700 directory of 0600 files, each saved
// whole under a temporary name and then renamed). Automatic snapshots (taken
// before a change) are pruned among themselves to the newest SNAPSHOT_KEEP;
// manual ones stay until deleted, so a run of changes never pushes out the
// one an administrator chose to keep. A snapshot holds the server's private key and password
// hashes: it is only ever served to a signed-in caller and never logged.

// True when `text` reads as a configuration file of the server: after an
// optional UTF-8 byte order mark, its first line that is neither empty nor a
// "#" comment is "declare root". Pure.
bool is_configuration(std::string_view text);

// One line of a line diff: op "=" (in both), "-" (only in the first), "+"
// (only in the second) or "@" (unchanged lines left out; text says how many).
struct DiffLine {
  char op;
  std::string text;
};

// The lines that differ between `before` and `after` (a longest common
// subsequence of lines), each run of changes with up to `context` unchanged
// lines around it. Texts too large to compare line by line within a bounded
// cost give every line of `before` removed and every line of `after` added.
// A changed line for which `noise` holds (when given) is not a change: its
// removal is left out and its addition shown as unchanged. Pure.
std::vector<DiffLine> diff_lines(std::string_view before, std::string_view after,
                                 std::size_t context = 3,
                                 bool (*noise)(std::string_view line) = nullptr);

// True for a configuration line that changes on its own as the server runs:
// its revision and the traffic, login and last-use counters. Pure.
bool is_counter_line(std::string_view line);

// `snapshot` with the administrator password hash of the server's own
// configuration block ("declare ServerConfiguration", "byte HashedPassword")
// taken from `running`, so that restoring an old configuration keeps the
// password the panel signs in with. Lines may end in CR LF (as the server
// writes them) or LF; `snapshot` keeps its own. `snapshot` unchanged when
// either has no such block or `running` no such line. Pure.
std::string keep_admin_password(std::string_view snapshot, std::string_view running);

// Whether a snapshot was asked for (kept until deleted) or taken before a
// change (pruned to SNAPSHOT_KEEP among the automatic ones).
enum class SnapshotKind { kAutomatic, kManual };

// Saves the running configuration as a snapshot with `reason`; gives its
// entry {id, time, reason, size, manual}. Throws ApiError 500 when the server
// does not give its configuration or it cannot be saved.
Json take_snapshot(std::string_view reason, SnapshotKind kind = SnapshotKind::kAutomatic);

// Saves `content` (a configuration) as a snapshot with `reason`; gives its
// entry. Throws ApiError 500 when it cannot be saved.
Json store_snapshot(std::string_view content, std::string_view reason,
                    SnapshotKind kind = SnapshotKind::kAutomatic);

// Takes an automatic snapshot with `reason`, runs `script` through `run` and
// judges it (judged). When the tool refused the script (RunFailure::kRefused:
// nothing of it took effect) the snapshot is removed again, so a refused
// change leaves no copy behind. Throws as take_snapshot and judged.
CommandResult run_after_snapshot(std::string_view reason, std::string_view script,
                                 const ScriptRun& run, const Subject& subject = {});
// The same with the stored password on a held session (run_as_admin).
CommandResult run_after_snapshot(std::string_view reason, std::string_view script,
                                 const Subject& subject = {});

// GET /api/softether/snapshots: {success, snapshots (newest first), keep}.
Json get_snapshots(const Request& request);
// The body of create_snapshot.
extern const BodyType SNAPSHOT_REQUEST;

// POST /api/softether/snapshots {reason?}: a snapshot on demand.
Json create_snapshot(const Request& request);
// The checks of the snapshot a path names: {id} must have a snapshot's form
// ("YYYYMMDD-HHMMSS-UUUUUU"), {other} that or "current"; else ApiError 404
// "Снимок не найден".
void check_snapshot_id(const std::string& id);
void check_snapshot_or_current(const std::string& id);

// GET /api/softether/snapshots/{id}: {success, id, file_name, content}.
Json get_snapshot(const Request& request);
// DELETE /api/softether/snapshots/{id}: removes a snapshot of either kind;
// {success, message}, 404 for an unknown one.
Json delete_snapshot(const Request& request);
// GET /api/softether/snapshots/{id}/diff/{other}: other is a snapshot id or
// "current" (the running configuration): {success, from, to, added, removed,
// lines: [{op, text}], counters, all_lines}: lines, added and removed leave
// out the changes of counter lines (is_counter_line), counters says how many
// lines those were, and all_lines, given only when there were any, holds
// every change.
Json diff_snapshots(const Request& request);
// The body of restore_snapshot.
extern const BodyType RESTORE_CONFIRMATION;

// POST /api/softether/snapshots/{id}/restore {confirm: "ВОССТАНОВИТЬ"}: takes
// a snapshot of the running configuration, then loads the chosen one with
// "ConfigSet" (the server restarts in-process and drops every session) and
// waits, up to 40 seconds, until it has started anew and takes the stored
// password. 404 for an unknown snapshot, 400 when it is not a configuration
// or the confirmation is missing; 401 when the session ended while it waited
// for another password flow (wait_for_password_flows). Once loaded, never success unless the
// stored password signs in: 502 when the server refuses it (saying what to
// do) or does not answer, with "snapshot" (the entry kept before) and
// "tool_output".
Json restore_snapshot(const Request& request);

// POST /api/server/reset-settings with a snapshot kept first: the running
// configuration, or when the server does not give it, the configuration file
// the reset is about to delete. The reset's answer gains "snapshot" (the
// entry, or null when none could be kept).
Json reset_keeping_snapshot(const Request& request);

// Removes what interrupted saves of snapshots left in their directory
// (remove_replace_leftovers); gives the number removed. Never fails.
int remove_snapshot_leftovers();
