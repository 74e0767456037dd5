// `tallyjet exporter`: serves probes of printers to Prometheus over HTTP
// (/probe for the status, supplies and full modules, /metrics for the
// exporter's own, and pages for a person) until SIGTERM or SIGINT; SIGHUP
// reads the config and the web config again. `--web.config.file` adds TLS, headers and basic
// authentication (web_config.h). `--check-config` reads both files and
// stops there. Either way, a file holding a secret that other users can
// read is warned of in the log.
#include <memory>
#include <string>
#include <utility>

#include "connector/cmd/tallyjet/subcommand.h"
#include "connector/exporter/config.h"
#include "connector/exporter/config_reloader.h"
#include "connector/exporter/run_exporter.h"
#include "connector/web/web_front.h"

namespace tallyjet::cmd {
namespace {

class Exporter : public Subcommand {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand(
        "exporter", "Serve probes of printers to Prometheus over HTTP");
    sub->add_option("--config", config_file_, "YAML config file");
    sub->add_option("--web.config.file", web_config_file_,
                    "Web config file: TLS, headers, basic authentication "
                    "(the format Prometheus exporters share)");
    sub->add_option("--listen", options_.listen,
                    "Address to listen on, IP:PORT or [IPv6]:PORT");
    sub->add_flag("--web.enable-lifecycle", options_.enable_lifecycle,
                  "Reload the config on POST or PUT /-/reload");
    sub->add_flag("--check-config", check_config_,
                  "Check the config file and exit");
    return sub;
  }

  int Run() override {
    Result<exporter::ExporterConfig> config =
        config_file_.empty() ? Result<exporter::ExporterConfig>(
                                   exporter::DefaultConfig())
                             : exporter::LoadConfig(config_file_);
    if (!config.ok()) {
      PrintError(config.error().message());
      return kExitUsage;
    }
    // The certificate and key are read now: a pair that does not match is
    // an error of the config, found before anything is served.
    Result<web::WebFront> web = web::LoadWebFront(web_config_file_);
    if (!web.ok()) {
      PrintError(web.error().message());
      return kExitUsage;
    }
    exporter::WarnOfExposedSecrets(config->secret_files);
    exporter::WarnOfExposedSecrets(web->config);
    if (check_config_) {
      Print("config OK\n");
      return 0;
    }
    options_.config_file = config_file_;
    options_.web_config_file = web_config_file_;
    if (Result<void> run =
            exporter::RunExporter(std::move(*config), options_, std::move(*web));
        !run.ok()) {
      PrintError(run.error().message());
      return kExitUnreadable;
    }
    return 0;
  }

 private:
  std::string config_file_;
  std::string web_config_file_;
  exporter::ExporterOptions options_;
  bool check_config_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> ExporterCommand() {
  return std::make_unique<Exporter>();
}

}  // namespace tallyjet::cmd
