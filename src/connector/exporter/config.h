// ExporterConfig: what the exporter's YAML config file says, and the
// defaults that hold where it says nothing.
//
//   Result<ExporterConfig> c = LoadConfig("/etc/tallyjet/exporter.yml");
//   if (!c.ok()) { print c.error().message(); exit 1; }   // one line
//   ExporterConfig d = DefaultConfig();                   // no file given
//   Result<ExporterConfig> again = LoadConfig(path, &*c); // a reload
//
// The file is a map with these keys, each optional (packaging/
// tallyjet-exporter.yml is a commented example):
//   listen: "127.0.0.1:9163"
//   max_concurrent_probes: 32        probes beyond wait their turn
//   max_connections: 4096            HTTP connections held at once
//   max_snmp_requests: 512           SNMP requests in flight at once
//   header_timeout: 10s              to receive a request's line and headers
//   version_memory: 10m              how long a target's v1 fallback, and
//                                    its v3 engine, are remembered
//   auths:   {NAME: {community: TEXT, version: auto|v2c|v1}}
//            {NAME: {version: 3, username: TEXT,
//                    security_level: noAuthNoPriv|authNoPriv|authPriv,
//                    password: TEXT, auth_protocol: MD5|SHA|SHA224..SHA512,
//                    priv_password: TEXT, priv_protocol: DES|AES|AES192|AES256
//                    |AES192C|AES256C, context_name: TEXT}}
//                                    (protocols as usm_keys.h spells them;
//                                    MD5 and DES when not given)
//            community_file, password_file, priv_password_file: FILE in
//            place of the secret itself: the file's content less one
//            trailing line feed (secret_file.h); a relative FILE is in the
//            config file's folder
//   modules: {NAME: {kind: status|supplies|full, timeout: 5s, retries: 3,
//                    default_counters: false}}
//                                    default_counters (full modules only):
//                                    also write the counters that defaults
//                                    alone made (readout_metrics.h)
//   allowed_networks: [127.0.0.0/8, "::1/128", ...]
// A key given replaces its default whole: an auths map in the file is the
// whole set of auths. A duration is a number of seconds or a number with
// "ms", "s" or "m". Names of auths and modules follow IsEntryName.
//
// Errors are one line, "<file>:<line>: <what>", <what> naming the key:
//   "unknown key \"<key>\" in <where>"
//   "<where>.<key> must be <what it must be>"
//   "modules.<name>.default_counters is for a module of kind full"
//   "auths.<name>.community is missing"
//   "auths.<name>: SNMPv3 keys need version: 3"
//   "auths.<name>: <why>" (the v3 user's, usm_user.h: a missing password...)
//   "auths.<name>: community and community_file are both given" (and the
//   same of password, priv_password)
//   "auths.<name>.<key>_file must be the name of a file"
//   "auths.<name>.<key>_file: <path>: <why>" (secret_file.h: cannot open,
//   empty, too large)
//   "<file>: cannot open the file", "<file>: larger than 1048576 bytes"
//   (no line)
// Communities and passwords are secrets: no error text, log line or
// description ever holds them.
//
// A v3 user's keys are made here, a megabyte hashed per password. Read
// again with the config in force, an auth of the same name whose user was
// made from the same settings (UsmUser::MadeFrom: every field, each
// password as the file holds it now) keeps that user, the object itself:
// a reload then hashes nothing for it, and the SNMP engine, which keeps
// what it learnt of each agent's engine by user object (async_snmp.h),
// does not discover its agents again. An auth renamed, or any of its
// settings changed, makes its user anew.
//
// A plain value; safe to share read-only between threads.
#ifndef TALLYJET_CONNECTOR_EXPORTER_CONFIG_H_
#define TALLYJET_CONNECTOR_EXPORTER_CONFIG_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "connector/config/config_file.h"
#include "connector/engine/ip_network.h"
#include "utils/result.h"
#include "utils/snmp/usm_user.h"
#include "utils/snmp/version_choice.h"

namespace tallyjet::exporter {

// The auth a probe uses when its URL names none.
inline constexpr std::string_view kDefaultAuth = "public_v2";
// The module a probe uses when its URL names none.
inline constexpr std::string_view kDefaultModule = "status";

struct Auth {
  std::string community;  // secret; v1 and v2c
  snmp::VersionChoice version = snmp::VersionChoice::kAuto;
  // version kV3: the user, its keys made once when the config is read, and
  // kept by a reload that does not change its settings.
  std::shared_ptr<const snmp::UsmUser> user = nullptr;
};

// What a probe reads.
enum class ModuleKind { kStatus, kSupplies, kFull };

struct Module {
  ModuleKind kind = ModuleKind::kStatus;
  std::chrono::milliseconds timeout{5000};  // the whole budget of one request
  int retries = 3;
  // Write the series of counters that nothing read, only defaults made.
  bool default_counters = false;
};

struct ExporterConfig {
  std::string listen = "127.0.0.1:9163";
  int max_concurrent_probes = 32;
  int max_connections = 4096;
  int max_snmp_requests = 512;
  std::chrono::milliseconds header_timeout{10000};
  std::chrono::milliseconds version_memory{600000};
  std::map<std::string, Auth, std::less<>> auths;
  std::map<std::string, Module, std::less<>> modules;
  std::vector<engine::IpNetwork> allowed_networks;
  // The files a secret was read from: the config file itself when an auth
  // gives a community or password in it, and each *_file named. Start-up
  // warns of those that other users can read (secret_file.h).
  std::vector<std::string> secret_files;
};

// The config in force when no file is given: auth "public_v2" (community
// "public", version auto), modules "status", "supplies" and "full" of their
// own kinds, loopback (127.0.0.0/8 and ::1) as the only allowed networks.
ExporterConfig DefaultConfig();

// Reads the file at `path` over the defaults. `in_force`, the config in
// force when the file is read again (null at start), gives the v3 users
// that are kept where their auths' settings did not change; it is only
// read, and may be dropped once this returns.
Result<ExporterConfig> LoadConfig(const std::string& path,
                                  const ExporterConfig* in_force = nullptr);

// Reads YAML `text` over the defaults; `file` names it in error texts, and
// its folder is where relative *_file names are found. `in_force` as for
// LoadConfig.
Result<ExporterConfig> ParseConfig(std::string_view text, std::string_view file,
                                   const ExporterConfig* in_force = nullptr);

// "status", "supplies", "full".
std::string_view ModuleKindName(ModuleKind kind);

}  // namespace tallyjet::exporter

#endif  // TALLYJET_CONNECTOR_EXPORTER_CONFIG_H_
