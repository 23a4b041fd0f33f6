#include "manage/azure_ddns.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tool_fixture.h"

namespace {

// Captured from the real tool in a network namespace without a way out: VPN
// Azure off and on, and the dynamic-DNS status that cannot reach its service.
const std::string kRealAzureOff = tool_fixture("vpn_azure_get_status");

const std::string kRealAzureOn = tool_fixture("vpn_azure_get_status_enabled");

const std::string kRealDdnsOffline = tool_fixture("dynamic_dns_get_status");

// A run that printed `rows` under the header and rule of a table.
CommandResult ran(const std::string& rows, int code = 0) {
  return {code, "Item|Value\n----+-----\n" + rows, ""};
}

const CommandResult kNotRun{-1, "", "Timeout", {}, RunFailure::kTimedOut};

TEST(DdnsSuffixTest, RemovedWherever) {
  const std::pair<std::string, std::string> cases[] = {
      {"vpn123.softether.net", "vpn123"},
      {"a.softether.net.softether.net", "a"},
      {"a.softether.netb.softether.net", "ab"},
      {".softether.net", ""},
      {"vpn.example.org", "vpn.example.org"},
      {"vpn.SOFTETHER.NET", "vpn.SOFTETHER.NET"},
      {"", ""},
  };
  for (const auto& [full, name] : cases) EXPECT_EQ(name, strip_ddns_suffix(full)) << full;
}

std::string azure_output(const std::string& enabled, const std::string& more_rows = "") {
  return "VpnAzureGetStatus command - Show the current status of VPN Azure function\n"
         "Item                                  |Value\n"
         "--------------------------------------+-----\n"
         "VPN Azure Function is Enabled         |" +
         enabled +
         "\n"
         "Connection to VPN Azure Cloud Server is Established|No\n" +
         more_rows + "The command completed successfully.\n";
}

const char* kDdnsOutput =
    "DynamicDnsGetStatus command - Show the Current Status of Dynamic DNS Function\n"
    "Item                                |Value\n"
    "------------------------------------+-----------------------------------------\n"
    "Assigned Dynamic DNS Hostname (Full)|vpn123.softether.net\n"
    "Assigned Dynamic DNS Hostname (Hostname)|vpn123\n"
    "DNS Suffix                          |.softether.net\n"
    "Global IPv4 Address                 |203.0.113.5\n"
    "Global IPv6 Address                 |Error: Not supported\n"
    "The command completed successfully.\n";

TEST(AzureStatusTest, EnabledValues) {
  const std::pair<std::string, bool> cases[] = {
      {"Yes", true}, {"TRUE", true},     {"yes", true},   {"No", false},
      {"", false},   {"Enabled", false}, {"yes!", false},
  };
  for (const auto& [value, enabled] : cases) {
    Json status = read_azure_status(ran(azure_output(value)), kNotRun);
    EXPECT_EQ(enabled, status.at("enabled")) << value;
    EXPECT_EQ(enabled ? "Enabled" : "Disabled", status.at("status")) << value;
  }
}

TEST(AzureStatusTest, ConnectionAsPrinted) {
  const std::pair<std::string, bool> cases[] = {{"Yes", true}, {"No", false}, {"", false}};
  for (const auto& [value, connected] : cases) {
    const std::string output =
        "VPN Azure Function is Enabled|Yes\n"
        "Connection to VPN Azure Cloud Server is Established|" +
        value + "\n";
    EXPECT_EQ(connected, read_azure_status(ran(output), kNotRun).at("connected")) << value;
  }
  EXPECT_EQ(false, read_azure_status(ran(kRealAzureOn), kNotRun).at("connected"));
}

TEST(AzureStatusTest, ReadsBothRuns) {
  EXPECT_EQ(R"j({"success":true,"enabled":true,"full_hostname":"vpn123.vpnazure.net",)j"
            R"j("hostname":"vpn123","status":"Enabled","connected":false})j",
            read_azure_status(ran(azure_output("Yes")), ran(kDdnsOutput)).dump());
  // A failed run leaves its members at their starting values.
  EXPECT_EQ(R"j({"success":true,"enabled":false,"full_hostname":"vpn123.vpnazure.net",)j"
            R"j("hostname":"vpn123","status":"Disabled","connected":false})j",
            read_azure_status(ran(azure_output("Yes"), 1), ran(kDdnsOutput)).dump());
  EXPECT_EQ(
      R"j({"success":true,"enabled":true,"full_hostname":"","hostname":"","status":"Enabled","connected":false})j",
      read_azure_status(ran(azure_output("Yes")), ran(kDdnsOutput, 1)).dump());
  EXPECT_EQ(
      R"j({"success":true,"enabled":false,"full_hostname":"","hostname":"","status":"Disabled","connected":false})j",
      read_azure_status(kNotRun, kNotRun).dump());
  // A later line overrides; a full name outside the domain changes nothing.
  EXPECT_EQ(R"j({"success":true,"enabled":false,"full_hostname":"b.vpnazure.net",)j"
            R"j("hostname":"b","status":"Disabled","connected":false})j",
            read_azure_status(ran(azure_output("Yes", "VPN Azure Function is Enabled|No\n")),
                              ran("Assigned Dynamic DNS Hostname (Full)|a.softether.net\n"
                                  "Assigned Dynamic DNS Hostname (Full)|b.softether.net\n"
                                  "Assigned Dynamic DNS Hostname (Full)|c.example.org\n"))
                .dump());
}

TEST(AzureStatusTest, RealOutputs) {
  EXPECT_EQ(
      R"j({"success":true,"enabled":false,"full_hostname":"","hostname":"","status":"Disabled","connected":false})j",
      read_azure_status(ran(kRealAzureOff), ran(kRealDdnsOffline)).dump());
  EXPECT_EQ(
      R"j({"success":true,"enabled":true,"full_hostname":"","hostname":"","status":"Enabled","connected":false})j",
      read_azure_status(ran(kRealAzureOn), ran(kRealDdnsOffline)).dump());
}

TEST(DdnsStatusTest, RealOutputWithoutService) {
  // The printed "(None)" is no name in the domain; the failure text in place
  // of the address is no address, but says why there is none.
  EXPECT_EQ(R"j({"success":true,"enabled":true,"hostname":"(None)","full_hostname":"(None)",)j"
            R"j("status":"Active","ip_address":"-","ip_error":"Нет связи с сервером DDNS"})j",
            read_ddns_status(ran(kRealDdnsOffline)).dump());
  EXPECT_EQ("", read_current_ddns_hostname(kRealDdnsOffline));
}

TEST(DdnsStatusTest, NameAndAddress) {
  EXPECT_EQ(
      R"j({"success":true,"enabled":true,"hostname":"vpn123",)j"
      R"j("full_hostname":"vpn123.softether.net","status":"Active","ip_address":"203.0.113.5",)j"
      R"j("ip_error":""})j",
      read_ddns_status(ran(kDdnsOutput)).dump());
  const char* starting =
      R"j({"success":true,"enabled":true,"hostname":"","full_hostname":"","status":"Active",)j"
      R"j("ip_address":"-","ip_error":""})j";
  EXPECT_EQ(starting, read_ddns_status(ran(kDdnsOutput, 1)).dump());
  EXPECT_EQ(starting, read_ddns_status(kNotRun).dump());
}

TEST(DdnsStatusTest, FullNameOutsideTheDomainIsBoth) {
  Json status = read_ddns_status(ran("Assigned Dynamic DNS Hostname (Full)|vpn.example.org\n"));
  EXPECT_EQ("vpn.example.org", status.at("hostname"));
  EXPECT_EQ("vpn.example.org", status.at("full_hostname"));
}

TEST(DdnsStatusTest, AddressFilter) {
  const std::pair<std::string, std::string> cases[] = {
      {"Global IPv4 Address|198.51.100.7\n", "198.51.100.7"},
      {"Global IPv4 Address|Not Yet Obtained\n", "-"},
      {"Global IPv4 Address|ERROR: no route\n", "-"},
      {"Global IPv4 Address|Protocol Error\n", "-"},
      {"Global IPv4 Address|Connection to the server failed.\n", "-"},
      {"Global IPv4 Address|198.51.100.7\nGlobal IPv4 Address|Error\n", "198.51.100.7"},
      {"Global IPv4 Address|198.51.100.7\nGlobal IPv4 Address|198.51.100.8\n", "198.51.100.8"},
      {"Global IPv4 Address 198.51.100.7\n", "-"},
  };
  for (const auto& [output, address] : cases)
    EXPECT_EQ(address, read_ddns_status(ran(output)).at("ip_address")) << output;
}

TEST(Ipv4AddressTest, DottedDecimalOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"0.0.0.0", true},    {"255.255.255.255", true}, {"203.0.113.5", true}, {"010.001.0.1", true},
      {"256.0.0.1", false}, {"1.2.3", false},          {"1.2.3.4.5", false},  {"1.2.3.", false},
      {".1.2.3", false},    {"1..2.3", false},         {"1.2.3.4 ", false},   {"1.2.3.0004", false},
      {"١.٢.٣.٤", false},   {"-1.2.3.4", false},       {"", false},           {"::1", false},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(address, is_ipv4_address(text)) << text;
}

TEST(CurrentDdnsHostnameTest, LastNameInTheDomain) {
  const std::pair<std::string, std::string> cases[] = {
      {kDdnsOutput, "vpn123"},
      {"Assigned Dynamic DNS Hostname (Full)|a.softether.net\n"
       "Assigned Dynamic DNS Hostname (Full)|b.softether.net\n"
       "Assigned Dynamic DNS Hostname (Full)|c.example.org\n",
       "b"},
      {"Assigned Dynamic DNS Hostname (Full)|\n", ""},
      {"Assigned Dynamic DNS Hostname (Full) a.softether.net\n", ""},
      {"", ""},
  };
  for (const auto& [output, name] : cases)
    EXPECT_EQ(name, read_current_ddns_hostname(ran(output).stdout_text)) << output;
}

}  // namespace
