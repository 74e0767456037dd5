#include "tjlog/logger.h"

#include <cstring>

#include "tjlog/log.h"

namespace tallyjet::tjlog {

std::string PositionText(SourcePos pos) {
  if (pos.file == nullptr) return "???:0";
  const char* base = std::strrchr(pos.file, '/');
  return fmt::format("{}:{}", base == nullptr ? pos.file : base + 1, pos.line);
}

Level DecideLevel(const flagsT& flags) {
  if (flags.level != nullptr && !flags.level->empty()) {
    return ParseLevel(*flags.level);
  }
  if (flags.dev != nullptr && *flags.dev) return Level::kDev;
  return Level::kSupport;
}

Level Logger::Effective() {
  MutexLock lock(&mu_);
  if (level_ == Level::kUnknown) {
    level_ = flags_ == nullptr ? Level::kSupport : DecideLevel(*flags_);
  }
  return level_;
}

void Logger::WriteLine(Level level, const std::string& line) {
  MutexLock lock(&mu_);
  Writer* w = level == Level::kError ? error_out_ : out_;
  if (w != nullptr) w->Write(line);
}

void ScopedHold::Release() {
  std::vector<HeldLine> kept = Take();
  // This hold is still the thread's innermost: its lines go to the outer.
  for (HeldLine& k : kept) {
    if (outer_ != nullptr) {
      outer_->kept_.push_back(std::move(k));
    } else if (k.level <= k.logger->Effective()) {
      k.logger->WriteLine(k.level, k.line);
    }
  }
}

void ScopedHold::Write(HeldLine line) {
  if (ScopedHold* hold = Current()) {
    hold->kept_.push_back(std::move(line));
  } else if (line.level <= line.logger->Effective()) {
    line.logger->WriteLine(line.level, line.line);
  }
}

void Logger::SetOutput(Writer* out) {
  MutexLock lock(&mu_);
  out_ = out;
}

void Logger::SetErrorOutput(Writer* out) {
  MutexLock lock(&mu_);
  error_out_ = out;
}

void Logger::SetLevel(Level level) {
  MutexLock lock(&mu_);
  level_ = level;
}

Level Logger::GetLevel() {
  MutexLock lock(&mu_);
  return level_;
}

std::unique_ptr<Logger> New() {
  return std::make_unique<Logger>(StandardOutput(), StandardOutput(),
                                  &SharedFlags());
}

}  // namespace tallyjet::tjlog
