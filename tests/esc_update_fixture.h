#pragma once
// The controller with an ESC found by the poll, a box that answers the three
// bootloader commands once each, and an ESC that acknowledges every record
// unless told otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "port/Controls.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {

using ByteVec = std::vector<std::uint8_t>;

// ":" followed by the bytes as upper-case digit pairs.
inline std::string Line(const ByteVec& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = ":";
  for (auto b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 0xF];
  }
  return s;
}

// The record a line of `Line(bytes)` must become on the wire.
inline ByteVec Record(const ByteVec& bytes) {
  ByteVec r{0x3A};
  r.insert(r.end(), bytes.begin(), bytes.end());
  return r;
}

// `count` data bytes 0, 1, 2, ... starting at `first`.
inline ByteVec DataBytes(std::size_t count, std::uint8_t first = 0) {
  ByteVec v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

struct EscRig {
  EscRig() {
    h.Init();
    Peer(h.dlg).m_nTarget = TARGET_ESC;
    Peer(h.dlg).m_bVersionShown = 1;
    h.bridge.Reply(Bytes({0xD6}), Bytes({0xD7}), 1);
    h.bridge.Reply(Bytes({0x39}), Bytes({0x61}), 1);
    h.bridge.Reply(Bytes({0x31}), Bytes({0x01}), 1);
    h.bridge.onWrite = [this](FakeBridge& b, std::size_t, const ByteVec& w) {
      if (!entered && w == Bytes({0x31})) {
        entered = true;
        entryWrites = static_cast<int>(b.Writes().size());
      }
      if (extraOnWrite) extraOnWrite(b, w);
    };
    // The transfer repaints the window once per record, just before sending it.
    h.window.onUpdateWindow = [this] {
      if (!entered) return;
      const int index = static_cast<int>(shownTexts.size());
      shownTexts.push_back(Peer(h.dlg).m_progress.Text());
      shownPositions.push_back(Peer(h.dlg).m_progress.Pos());
      if (const auto it = replyOf.find(index); it != replyOf.end()) {
        h.bridge.QueueRx(it->second);
      } else if (unanswered.count(index) == 0) {
        h.bridge.QueueRx(Bytes({0x01}));
      }
    };
  }
  EscRig(const EscRig&) = delete;
  EscRig& operator=(const EscRig&) = delete;

  std::string WriteFile(const std::string& name, const std::vector<std::string>& lines,
                        const std::string& lineEnd = "\r\n") {
    std::string content;
    for (const auto& l : lines) content += l + lineEnd;
    return h.exeDir.Write(name, content);
  }

  // Runs `action` once, after the first successful write of exactly `byte`.
  void AfterFirstWrite(std::uint8_t byte, std::function<void()> action) {
    auto previous = extraOnWrite;
    auto done = std::make_shared<bool>(false);
    extraOnWrite = [=](FakeBridge& b, const ByteVec& w) {
      if (previous) previous(b, w);
      if (!*done && w == ByteVec{byte}) {
        *done = true;
        action();
      }
    };
  }

  void Select(const std::string& path) {
    h.window.fileAnswers.push_back(path);
    h.dlg.OnSelect();
  }

  // The bytes of the successful writes after the bootloader entry, joined;
  // each write must carry one byte.
  ByteVec RecordBytesWritten() const {
    ByteVec out;
    int index = 0;
    for (const auto& c : h.bridge.calls) {
      if (c.op != FakeBridge::Op::Write || index++ < entryWrites) continue;
      EXPECT_EQ(c.bytes.size(), 1u);
      if (c.status == kBridgeOk) out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    }
    return out;
  }

  void ExpectControlsEnabled(bool enabled) {
    for (int id : {IDC_SELECT, IDC_PROGRAM_BOX, IDC_ESC, IDC_REPAIR_MODE}) {
      EXPECT_EQ(h.window.Control(id).enabled, enabled) << "control " << id;
    }
  }

  DialogHarness h;
  bool entered = false;  // the third bootloader command has been written
  int entryWrites = 0;   // write calls up to and including it
  std::set<int> unanswered;  // records (from 0) the ESC does not acknowledge
  std::map<int, ByteVec> replyOf;  // what the ESC answers to a record instead of 01
  std::vector<std::string> shownTexts;
  std::vector<std::int32_t> shownPositions;
  std::function<void(FakeBridge&, const ByteVec&)> extraOnWrite;
};

// For tests that need one rig; tables build a fresh EscRig per case.
struct EscUpdateTest : ::testing::Test, EscRig {};

}  // namespace stelvane::testing
