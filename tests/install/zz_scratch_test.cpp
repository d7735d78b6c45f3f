/*
 * Times three installs of one version from a loopback mirror, printing each progress event to
 * stderr with the milliseconds since its round began.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <iostream>
#include "install/install_support.hpp"
#include "install/pipeline.hpp"
#include "support/mirror.hpp"
namespace qt {
TEST(Scratch, Timing) {
  auto t0 = std::chrono::steady_clock::now();
  test::TempHome home;
  // Declared before the state, though filled after it, so that it is destroyed later than the
  // state.
  std::unique_ptr<test::LoopbackMirror> mirror;
  auto state = test::make_state(home);
  test::MirrorSpec spec; spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
  mirror = std::make_unique<test::LoopbackMirror>(spec);
  mirror->apply_to(state->endpoints);
  struct S : EventSink { std::chrono::steady_clock::time_point t; void emit(std::string_view, json::ordered p) override { std::cerr << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count() << " " << p.dump() << "\n"; } } sink; sink.t = t0;
  ProgressReporter r{sink, "x"};
  for (int k = 0; k < 3; ++k) {
    // Without this, later rounds would find the first round's files already present.
    std::filesystem::remove_all(state->data_dir / "meta");
    sink.t = std::chrono::steady_clock::now();
    auto v = install_version(*state, r, "1.21.11", Loader::Vanilla, std::nullopt);
  }
}
}
