// The /view page in a real headless browser: the DOM holds the readout's
// values and the screenshot shows each supply's bar at its percentage.
// The exporter listens on 127.0.0.1; a recording agent serves the HP
// M130nw on 127.0.0.125.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include <boost/asio/post.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connector/exporter/exporter_routes.h"
#include "connector/snmpcollector/startup.h"
#include "connector/web/http_server.h"
#include "testing/recording_agent/recording_agent.h"
#include "utils/clock.h"

namespace tallyjet::exporter {
namespace {

using ::testing::HasSubstr;

constexpr char kChromium[] = "/usr/bin/chromium";

// Runs chromium headless on `url` with `mode` ("--dump-dom" or
// "--screenshot=<file>"); returns what it printed on stdout.
std::string Chromium(const std::string& mode, const std::string& url,
                     const std::string& profile) {
  const std::string command =
      std::string(kChromium) +
      " --headless --no-sandbox --disable-gpu --disable-background-networking"
      " --disable-component-update --disable-sync --no-first-run"
      " --hide-scrollbars --force-device-scale-factor=1"
      " --user-data-dir=" + profile + " --window-size=1000,800 " + mode + " '" +
      url + "' 2>/dev/null";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row by row
  bool Is(int x, int y, uint8_t r, uint8_t g, uint8_t b) const {
    const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
    return p[0] == r && p[1] == g && p[2] == b;
  }
};

// Decodes a PNG file with libpng's simplified reader.
Result<Image> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    return Error(std::string("png: ") + image.message);
  }
  image.format = PNG_FORMAT_RGB;
  Image out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    return Error(std::string("png: ") + image.message);
  }
  return out;
}

TEST(ViewBrowser, PageShowsValuesAndBars) {
  if (access(kChromium, X_OK) != 0) {
    GTEST_SKIP() << kChromium << " is missing: install the chromium package";
  }
  snmpcollector::Startup();
  auto agent = testing::RecordingAgent::Start(
      {{"127.0.0.125", std::string(TALLYJET_SOURCE_DIR) +
                           "/testdata/printers/hp_laserjet-mfp-m130nw.snmprec"}});
  ASSERT_TRUE(agent.ok()) << agent.error().message();

  const ExporterConfig config = DefaultConfig();
  boost::asio::io_context io;
  engine::AsyncSnmp snmp(io, {});
  ASSERT_TRUE(snmp.Open().ok());
  ExporterStats stats;
  LiveConfig live(config);
  ProbeRunner probes(io, live, snmp, *SystemClock(), stats);
  ExporterRoutes routes(live, probes, stats, snmp);
  web::HttpServer server(io, "The exporter", routes, ServerLimitsOf(live),
                         stats.http);
  ASSERT_TRUE(server.Listen({boost::asio::ip::make_address("127.0.0.1"), 0}).ok());
  std::thread loop([&] { io.run(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string url = base + "/view?target=127.0.0.125&module=full&auth=public_v2";

  char profile_template[] = "/tmp/tallyjet-chromium-XXXXXX";
  ASSERT_NE(mkdtemp(profile_template), nullptr);
  const std::string profile = profile_template;

  const std::string form = Chromium("--dump-dom", base + "/", profile);
  const std::string dom = Chromium("--dump-dom", url, profile);
  const std::string png = profile + "/view.png";
  Chromium("--screenshot=" + png, url, profile);

  boost::asio::post(io, [&] {
    server.Stop();
    snmp.Stop();
    io.stop();
  });
  loop.join();

  // The form offers the configured modules and auths by name.
  EXPECT_THAT(form, HasSubstr("<option value=\"full\">full</option>"));
  EXPECT_THAT(form, HasSubstr("<option value=\"public_v2\" selected=\"\">public_v2</option>"));
  // ...4.1.2.5.0|2|15232; supply 1 "Black Cartridge HP CF217A" 28 of 100.
  EXPECT_THAT(dom, HasSubstr("<td class=\"value\">15232</td>"));
  EXPECT_THAT(dom, HasSubstr("Black Cartridge HP CF217A"));
  EXPECT_THAT(dom, HasSubstr("<div class=\"supply-bar\" style=\"width: 28%\"></div>"));
  EXPECT_THAT(dom, HasSubstr("device_def_hpm277"));

  Result<Image> image = ReadPng(png);
  ASSERT_TRUE(image.ok()) << image.error().message();
  EXPECT_EQ(image->width, 1000);
  // The bars are #1e90ff inside 200-pixel gauges: each row of a bar holds
  // one run of that colour, as wide as its percentage of 200 (supply 1 at
  // 28 % and the drum at 71 %: 56 and 142 pixels).
  std::set<int> widths;
  int bar_rows = 0;
  for (int y = 0; y < image->height; ++y) {
    int run = 0;
    bool bar = false;
    for (int x = 0; x <= image->width; ++x) {
      if (x < image->width && image->Is(x, y, 0x1e, 0x90, 0xff)) {
        ++run;
      } else if (run > 0) {
        widths.insert(run);
        bar = true;
        run = 0;
      }
    }
    if (bar) ++bar_rows;
  }
  EXPECT_EQ(widths, (std::set<int>{56, 142}));
  EXPECT_EQ(bar_rows, 2 * 16);  // two bars, 16 pixels high, on rows apart
  std::filesystem::remove_all(profile);
}

}  // namespace
}  // namespace tallyjet::exporter
