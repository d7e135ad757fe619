/*
 * Builds time-ordered 64-bit ids under a mutex from the wall clock in milliseconds, a fixed worker
 * number and a 12-bit per-millisecond sequence. It tracks the greatest id known, including stored
 * ids passed to observe, so that new ids stay above it. uniqueId is separate and takes no lock.
 */
#include "app/common/snowflake.h"

#include <chrono>
#include <random>

#include "app/common/argument_error.h"
#include "app/common/wall_clock.h"

namespace zorvik {

namespace {

std::int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(wallNow().time_since_epoch()).count();
}

std::int64_t nowMs() {
  auto micros = nowMicros();
  // Rounds toward minus infinity, so a time just before the clock's epoch, such as -1 µs, gives -1
  // ms rather than 0.
  return micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
}

}  // namespace

std::int64_t Snowflake::id() {
  std::lock_guard lock(mutex_);
  std::int64_t now = nowMs();
  if (now < clockMs_) {
    throw ArgumentError("", "Clock moved backwards. Refusing to generate id for " +
                                std::to_string(clockMs_ - now) + " milliseconds");
  }
  clockMs_ = now;
  // When a stored id lies ahead of the clock, ms stays at lastMs_ and the sequence keeps counting
  // there.
  std::int64_t ms = std::max(now, lastMs_);
  if (ms == lastMs_) {
    // At 4095 the next step wraps to 0, and that wrap is what moves on to a new millisecond.
    sequence_ = (sequence_ + 1) % 4096;
    if (sequence_ == 0) {
      if (now >= lastMs_) {
        // 4096 ids in this millisecond: wait for the next one.
        while (now <= lastMs_) now = nowMs();
        clockMs_ = now;
        ms = now;
      } else {
        // Continuing above stored ids while the clock is behind them.
        ms = lastMs_ + 1;
      }
    }
  } else {
    sequence_ = 0;
  }
  lastMs_ = ms;
  // For example, 5 ms past kEpochMs with sequence 3 gives (5 << 22) | (1 << 12) | 3.
  return ((ms - kEpochMs) << 22) | (kWorkerId << 12) | sequence_;
}

std::int64_t Snowflake::buildId(std::optional<std::int64_t> stored) {
  if (!stored) return id();
  observe(*stored);
  return *stored;
}

void Snowflake::observe(std::int64_t storedId) {
  std::lock_guard lock(mutex_);
  std::int64_t ms = (storedId >> 22) + kEpochMs;
  // The low 12 bits; the worker bits in between are ignored.
  std::int64_t sequence = storedId & 4095;
  if (ms > lastMs_ || (ms == lastMs_ && sequence > sequence_)) {
    lastMs_ = ms;
    sequence_ = sequence;
  }
}

Snowflake& snowflake() {
  static Snowflake instance;
  return instance;
}

std::string uniqueId() {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> letter(0, 25);
  std::string out = std::to_string(nowMicros());
  for (int i = 0; i < 8; ++i) out += static_cast<char>('a' + letter(random));
  return out;
}

}  // namespace zorvik
