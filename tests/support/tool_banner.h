#pragma once

#include <string>
#include <string_view>

// What the real vpncmd prints before the first command of a script, as
// captured from the sandbox's server (tests/fixtures/vpncmd).
inline const std::string kToolBanner =
    R"out(vpncmd command - SoftEther VPN Command Line Management Utility Developer Edition
SoftEther VPN Command Line Management Utility (vpncmd command)
Developer Edition
Version 5.01 Build 9674   (English)
Compiled 2022/10/16 09:04:12 by Unknown at Unknown
Copyright (c) all contributors on SoftEther VPN project in GitHub.
Copyright (c) Daiyuu Nobori, SoftEther Project at University of Tsukuba, and SoftEther Corporation.
All rights reserved.

Connection has been established with VPN Server "127.0.0.1" (port 5555).

You have administrator privileges for the entire VPN Server.

)out";

// `body` (the tool's answer to a script, from its first prompt on) as the real
// tool prints it, banner included.
inline std::string real_tool_output(std::string_view body) {
  return kToolBanner + std::string(body);
}
