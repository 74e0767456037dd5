/*
 * Turns the exporter's YAML config into an ExporterConfig, or into the first fault found.
 * LoadConfig reads the file and hands its text to ParseConfig, which starts from DefaultConfig and
 * lets a Reader lay the given keys over it. A single setting replaces its default, while auths,
 * modules and allowed_networks each replace the whole default set. Checks that involve several
 * keys of one entry wait until the entry has been read, since keys may come in any order. The
 * config in force can be passed in, so that v3 users whose settings did not change are carried
 * over as the same objects.
 */
#include "connector/exporter/config.h"

#include <exception>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "connector/config/config_file.h"
#include "connector/config/secret_file.h"
#include "connector/config/yaml_file_reader.h"
#include "connector/exporter/probe_request.h"
#include "connector/web/listen_address.h"
#include "utils/quote.h"
#include "utils/snmp/snmp_defaults.h"
#include "utils/snmp/usm_keys.h"
#include "utils/snmp/usm_user.h"

namespace tallyjet::exporter {
namespace {

// Reads one file's tree into an ExporterConfig. Every method returns the
// first fault as "<file>:<line>: <what>".
class Reader : config::YamlFileReader {
 public:
  // `in_force`: the config whose v3 users may be kept; null for none.
  Reader(std::string_view file, const ExporterConfig* in_force)
      : config::YamlFileReader(file), in_force_(in_force) {}

  // Whether an auth gave a community or a password in the file itself.
  bool inline_secret() const { return inline_secret_; }

  Result<void> Top(const YAML::Node& root, ExporterConfig& c) {
    // An empty document is valid and leaves the defaults as they are.
    if (root.IsNull()) return {};
    if (!root.IsMap()) return Fail(root, "the config must be a map of keys");
    return Map(root, "the config", [&](const std::string& key,
                                       const YAML::Node& k,
                                       const YAML::Node& v) -> Result<void> {
      if (key == "listen") {
        std::string text;
        if (Result<void> ok = String(k, v, key, text); !ok.ok()) return ok;
        // Parsed only as a check; the config keeps the text as written.
        if (!web::ParseListenAddress(text).ok()) {
          return Fail(k, "listen must be IP:PORT or [IPv6]:PORT");
        }
        c.listen = text;
        return {};
      }
      if (key == "max_concurrent_probes") {
        return Int(k, v, key, 1, 100000, c.max_concurrent_probes);
      }
      if (key == "max_connections") {
        return Int(k, v, key, 1, 1000000, c.max_connections);
      }
      if (key == "max_snmp_requests") {
        return Int(k, v, key, 1, 65536, c.max_snmp_requests);
      }
      if (key == "header_timeout") return Duration(k, v, key, c.header_timeout);
      if (key == "version_memory") return Duration(k, v, key, c.version_memory);
      if (key == "auths") return Auths(k, v, c);
      if (key == "modules") return Modules(k, v, c);
      if (key == "allowed_networks") return Networks(k, v, c);
      return Unknown(k, key, "the config");
    });
  }

 private:
  Result<void> Auths(const YAML::Node& k, const YAML::Node& v,
                     ExporterConfig& c) {
    if (!v.IsMap()) return Fail(k, "auths must be a map of auth names");
    // Giving the key at all drops the default auth, so a file that lists its own auths must name
    // every one it wants.
    c.auths.clear();
    return Map(v, "auths", [&](const std::string& name, const YAML::Node& nk,
                               const YAML::Node& nv) -> Result<void> {
      if (!IsEntryName(name)) return BadEntryName(nk, "auths");
      const std::string where = "auths." + name;
      if (!nv.IsMap()) return Fail(nk, where + " must be a map");
      // `auth` and `user` collect the values while the keys come in. Whether they fit together is
      // decided after the Map call, because `version` may stand below the keys that depend on it.
      Auth auth;
      snmp::UsmUserSettings user;
      std::set<std::string> keys;
      // Kept so that the message about a stray v3 key points at that key's own line and not at the
      // auth's.
      std::optional<YAML::Node> v3_key;  // the first v3 key, where given
      Result<void> ok = Map(nv, where, [&](const std::string& key,
                                           const YAML::Node& fk,
                                           const YAML::Node& fv) -> Result<void> {
        const std::string field = where + "." + key;
        keys.insert(key);
        if (IsV3Key(key) && !v3_key) v3_key = fk;
        // Must stay ahead of the IsV3Key branch below: password and priv_password are v3 keys too,
        // and V3Field would accept them without storing anything.
        if (key == "community" || key == "password" || key == "priv_password") {
          // Never echoed: the message names the key only.
          if (!fv.IsScalar()) return Fail(fk, field + " must be a string");
          // Makes ParseConfig list the config file itself among the secret files.
          inline_secret_ = true;
          Secret(key, fv.Scalar(), auth, user);
          return {};
        }
        if (key == "community_file" || key == "password_file" ||
            key == "priv_password_file") {
          if (!fv.IsScalar() || fv.Scalar().empty()) {
            return Fail(fk, field + " must be the name of a file");
          }
          const std::string path =
              config::ResolveIn(config::FolderOf(file_), fv.Scalar());
          // The secret is read while the config is being parsed, so a file that cannot be read
          // fails the whole config, with the key and its line in the message.
          Result<std::string> secret = config::ReadSecretFile(path);
          if (!secret.ok())
            return Fail(
                fk, field + ": " + config::OneLine(secret.error().message()));
          c.secret_files.push_back(path);
          // Cuts the 5 characters of "_file", so that "priv_password_file" lands where
          // "priv_password" would.
          Secret(key.substr(0, key.size() - 5), std::move(*secret), auth, user);
          return {};
        }
        if (IsV3Key(key)) {
          if (!fv.IsScalar()) return Fail(fk, field + " must be a string");
          return V3Field(fk, field, key, fv.Scalar(), user);
        }
        if (key == "version") {
          const std::optional<snmp::VersionChoice> version =
              snmp::ParseVersionChoice(fv.IsScalar() ? fv.Scalar() : "");
          if (!version) return Fail(fk, field + " must be auto, v2c, v1 or 3");
          auth.version = *version;
          return {};
        }
        return Unknown(fk, key, where);
      });
      if (!ok.ok()) return ok;
      // Without this check the key that stands later in the file would win silently.
      for (const char* secret : {"community", "password", "priv_password"}) {
        if (keys.contains(secret) && keys.contains(std::string(secret) + "_file")) {
          return Fail(nk, fmt::format("{}: {} and {}_file are both given", where,
                                      secret, secret));
        }
      }
      // Goes by the keys that were given, not by their values.
      const bool has_community = keys.contains("community") || keys.contains("community_file");
      if (auth.version == snmp::VersionChoice::kV3) {
        if (has_community) return Fail(nk, where + ".community is for v1 and v2c, not 3");
        // Asks for the user in force first and makes a new one only when there is none with the
        // same settings.
        auth.user = KeptUser(name, user);
        if (auth.user == nullptr) {
          Result<std::shared_ptr<const snmp::UsmUser>> made =
              snmp::UsmUser::Make(user);
          if (!made.ok()) {
            // Make judges the settings as a whole, so its message is reported at the auth's name
            // and not at a single key.
            return Fail(nk, where + ": " + made.error().message());
          }
          auth.user = std::move(*made);
        }
      } else {
        // The password keys count here as well: a password in an auth of another version is
        // refused instead of being ignored.
        if (v3_key) return Fail(*v3_key, where + ": SNMPv3 keys need version: 3");
        if (!has_community) return Fail(nk, where + ".community is missing");
      }
      c.auths[name] = std::move(auth);
      return {};
    });
  }

  Result<void> Modules(const YAML::Node& k, const YAML::Node& v,
                       ExporterConfig& c) {
    if (!v.IsMap()) return Fail(k, "modules must be a map of module names");
    // As with auths, the default modules go as soon as the key is given; a file that adds one
    // module must repeat those it wants to keep.
    c.modules.clear();
    return Map(v, "modules", [&](const std::string& name, const YAML::Node& nk,
                                 const YAML::Node& nv) -> Result<void> {
      if (!IsEntryName(name)) return BadEntryName(nk, "modules");
      const std::string where = "modules." + name;
      if (!nv.IsMap()) return Fail(nk, where + " must be a map");
      Module module;
      // Tells a missing kind from one that was written out, which the value in `module` alone
      // could not.
      bool has_kind = false;
      // The key's node serves two ends: its presence and its line. `kind` may come after it, so
      // the check waits until the module is read. It goes by presence, so even "default_counters:
      // false" is refused in a status module.
      std::optional<YAML::Node> default_counters;  // the key, where given
      Result<void> ok = Map(nv, where, [&](const std::string& key,
                                           const YAML::Node& fk,
                                           const YAML::Node& fv) -> Result<void> {
        const std::string field = where + "." + key;
        if (key == "kind") {
          has_kind = true;
          const std::string word = fv.IsScalar() ? fv.Scalar() : "";
          if (word == "status") {
            module.kind = ModuleKind::kStatus;
          } else if (word == "supplies") {
            module.kind = ModuleKind::kSupplies;
          } else if (word == "full") {
            module.kind = ModuleKind::kFull;
          } else {
            return Fail(fk, field + " must be status, supplies or full");
          }
          return {};
        }
        // The full path, such as "modules.office.timeout", is passed as the name, so that a
        // message tells which module is meant.
        if (key == "timeout") return Duration(fk, fv, field, module.timeout);
        if (key == "retries") return Int(fk, fv, field, 0, 10, module.retries);
        if (key == "default_counters") {
          default_counters = fk;
          return Bool(fk, fv, field, module.default_counters);
        }
        return Unknown(fk, key, where);
      });
      if (!ok.ok()) return ok;
      if (!has_kind) return Fail(nk, where + ".kind is missing");
      // Only a full readout has counters; the key elsewhere would do nothing.
      if (default_counters && module.kind != ModuleKind::kFull) {
        return Fail(*default_counters,
                    where + ".default_counters is for a module of kind full");
      }
      c.modules[name] = module;
      return {};
    });
  }

  Result<void> Networks(const YAML::Node& k, const YAML::Node& v,
                        ExporterConfig& c) {
    if (!v.IsSequence()) {
      return Fail(k, "allowed_networks must be a list of networks");
    }
    c.allowed_networks.clear();
    for (const YAML::Node& item : v) {
      if (!item.IsScalar()) {
        return Fail(item, "allowed_networks must be a list of networks");
      }
      Result<engine::IpNetwork> n = engine::IpNetwork::Parse(item.Scalar());
      if (!n.ok()) {
        // Reported at the list item, so the line is that of the faulty network even in a long
        // list.
        return Fail(item, "allowed_networks: " + n.error().message());
      }
      c.allowed_networks.push_back(*n);
    }
    return {};
  }

  Error BadEntryName(const YAML::Node& k, std::string_view where) {
    return Fail(k, fmt::format(
                       "{} names must be 1 to {} letters, digits, '_', '-' or '.'",
                       where, kMaxEntryNameLength));
  }

  // Decides both which keys need version 3 and which ones go to V3Field. A key added here needs a
  // branch in V3Field or ahead of it in Auths, because V3Field returns success for a key it does
  // not know.
  static bool IsV3Key(const std::string& key) {
    return key == "username" || key == "security_level" || key == "password" ||
           key == "password_file" || key == "auth_protocol" || key == "priv_protocol" ||
           key == "priv_password" || key == "priv_password_file" || key == "context_name";
  }

  // A secret of an auth, given inline or read from its file, into its place:
  // `key` is community, password or priv_password.
  static void Secret(const std::string& key, std::string value, Auth& auth,
                     snmp::UsmUserSettings& user) {
    // The last branch takes whatever is not one of the first two names, so callers must pass only
    // the three listed above.
    if (key == "community") {
      auth.community = std::move(value);
    } else if (key == "password") {
      user.auth_password = std::move(value);
    } else {
      user.priv_password = std::move(value);
    }
  }

  // One SNMPv3 key of an auth, into `user`.
  Result<void> V3Field(const YAML::Node& k, const std::string& field, const std::string& key,
                       const std::string& value, snmp::UsmUserSettings& user) const {
    // The values are stored or translated one at a time here; whether level, protocols and
    // passwords agree is left to UsmUser::Make.
    if (key == "username") {
      user.name = value;
    } else if (key == "security_level") {
      std::optional<snmp::SecurityLevel> level = snmp::ParseSecurityLevel(value);
      if (!level) return Fail(k, field + " must be noAuthNoPriv, authNoPriv or authPriv");
      user.level = *level;
    } else if (key == "auth_protocol") {
      std::optional<snmp::AuthProtocol> auth = snmp::ParseAuthProtocol(value);
      // A word that parses to kNone is refused just like an unknown one, so the key can only name
      // a real protocol.
      if (!auth || *auth == snmp::AuthProtocol::kNone) {
        return Fail(k, fmt::format("{}: unknown protocol {}", field, Quote(value)));
      }
      user.auth = *auth;
    } else if (key == "priv_protocol") {
      std::optional<snmp::PrivProtocol> priv = snmp::ParsePrivProtocol(value);
      if (!priv || *priv == snmp::PrivProtocol::kNone) {
        return Fail(k, fmt::format("{}: unknown protocol {}", field, Quote(value)));
      }
      user.priv = *priv;
    } else if (key == "context_name") {
      user.context_name = value;
    }
    return {};
  }

  // The user of the auth `name` in the config in force when it was made
  // from `settings`, else null. Make would take those settings again (they
  // passed it once), so keeping the user skips no check.
  std::shared_ptr<const snmp::UsmUser> KeptUser(
      const std::string& name, const snmp::UsmUserSettings& settings) const {
    // Without a config in force, every v3 auth gets a new user.
    if (in_force_ == nullptr) return nullptr;
    const auto old = in_force_->auths.find(name);
    // Matched by auth name and by settings: a renamed auth gets a new user, and so does one that
    // had no v3 user before or whose password changed.
    if (old == in_force_->auths.end() || old->second.user == nullptr ||
        !old->second.user->MadeFrom(settings)) {
      return nullptr;
    }
    // The old and the new config then share one object, which lives until the last of them lets go
    // of it.
    return old->second.user;
  }

  // Not owned. It is used only while the Reader exists, which is within one ParseConfig call, so
  // the caller's config must last that long.
  const ExporterConfig* const in_force_;
  bool inline_secret_ = false;
};

}  // namespace

// The config of an empty file: one auth with the default community, a module for each kind, and
// loopback as the only range allowed.
ExporterConfig DefaultConfig() {
  ExporterConfig c;
  c.auths.emplace(std::string(kDefaultAuth),
                  Auth{.community = std::string(snmp::kDefaultCommunity),
                       .version = snmp::VersionChoice::kAuto,
                       .user = nullptr});
  c.modules.emplace("status", Module{.kind = ModuleKind::kStatus});
  c.modules.emplace("supplies", Module{.kind = ModuleKind::kSupplies});
  c.modules.emplace("full", Module{.kind = ModuleKind::kFull});
  // Dereferenced without a check because both literals are well formed; an edit that breaks one
  // would not be reported here.
  c.allowed_networks = {*engine::IpNetwork::Parse("127.0.0.0/8"),
                        *engine::IpNetwork::Parse("::1/128")};
  return c;
}

Result<ExporterConfig> ParseConfig(std::string_view text, std::string_view file,
                                   const ExporterConfig* in_force) {
  // Filled in place while reading, so after a fault it may be half changed. It is returned only on
  // success; otherwise the caller gets the error alone.
  ExporterConfig c = DefaultConfig();
  Result<void> read = config::ReadYamlText(
      text, file, [&](const YAML::Node& root) -> Result<void> {
        Reader reader(file, in_force);
        if (Result<void> ok = reader.Top(root, c); !ok.ok()) return ok;
        // The config file goes to the front of the list, ahead of the files its auths name, and is
        // added once however many secrets it holds.
        if (reader.inline_secret())
          c.secret_files.insert(c.secret_files.begin(), std::string(file));
        return {};
      });
  if (!read.ok()) return read.error();
  return c;
}

Result<ExporterConfig> LoadConfig(const std::string& path,
                                  const ExporterConfig* in_force) {
  Result<std::string> text = config::ReadConfigFile(path);
  if (!text.ok()) return text.error();
  // The path doubles as the file name in messages and as the base from which the names of secret
  // files are resolved.
  return ParseConfig(*text, path, in_force);
}

// Gives back the words that Modules accepts for `kind`; the two must change together.
std::string_view ModuleKindName(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::kStatus:
      return "status";
    case ModuleKind::kSupplies:
      return "supplies";
    case ModuleKind::kFull:
      // Leaves the switch instead of returning, so that the return below also serves a value
      // outside the enum. With no default label, a compiler can warn when a new kind is not
      // handled here.
      break;
  }
  return "full";
}

}  // namespace tallyjet::exporter
