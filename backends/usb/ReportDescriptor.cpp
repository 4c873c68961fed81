#include "backends/usb/ReportDescriptor.h"

#include <array>

namespace hid {

namespace {

// Item types and tags of the short items that matter here (HID 1.11, section 6.2.2).
enum ItemType : std::uint8_t { Main = 0, Global = 1, Local = 2 };
enum MainTag : std::uint8_t {
  Input = 0x8,
  Output = 0x9,
  Collection = 0xA,
  Feature = 0xB,
  EndCollection = 0xC
};
enum GlobalTag : std::uint8_t {
  UsagePage = 0x0,
  ReportSize = 0x7,
  ReportId = 0x8,
  ReportCount = 0x9,
  Push = 0xA,
  Pop = 0xB
};
enum LocalTag : std::uint8_t { Usage = 0x0 };

constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::size_t kMaxPushDepth = 32;
// The longest report whose length, with its ID byte, still fits a 16-bit length field.
constexpr std::uint64_t kMaxReportBits = 65534ull * 8;

enum ReportKind { InputReport = 0, OutputReport = 1, FeatureReport = 2, KindCount = 3 };

struct GlobalState {
  std::uint32_t usagePage = 0;
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint32_t reportId = 0;
};

ReportDescriptorInfo malformed(const char* problem) {
  ReportDescriptorInfo info;
  info.problem = problem;
  return info;
}

std::uint16_t reportByteLength(std::uint64_t bits) {
  // Rounded up to whole bytes, plus the report ID byte; bits never exceed kMaxReportBits.
  return bits == 0 ? 0 : static_cast<std::uint16_t>((bits + 7) / 8 + 1);
}

}  // namespace

ReportDescriptorInfo parseReportDescriptor(std::span<const std::uint8_t> bytes) {
  // Bits of each report, by kind and report ID (0 where the descriptor declares none).
  std::array<std::array<std::uint64_t, 256>, KindCount> reportBits{};
  GlobalState global;
  std::array<GlobalState, kMaxPushDepth> pushed{};
  std::size_t pushDepth = 0;
  bool usesReportIds = false;

  // The first Usage of the local items since the last main item.
  bool haveUsage = false;
  std::uint32_t firstUsage = 0;
  bool firstUsageHasPage = false;

  std::size_t openCollections = 0;
  bool topLevelSeen = false;
  std::uint16_t topLevelUsage = 0;
  std::uint16_t topLevelUsagePage = 0;

  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::uint8_t prefix = bytes[pos];
    const std::size_t left = bytes.size() - pos - 1;  // bytes after the prefix

    if (prefix == kLongItemPrefix) {
      // bDataSize, bLongItemTag, then the data; no long item tags are defined, so skip it.
      if (left < 2 || left - 2 < bytes[pos + 1]) return malformed("a long item runs past the end");
      pos += 3 + bytes[pos + 1];
      continue;
    }

    const std::size_t size = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
    if (left < size) return malformed("an item runs past the end");
    std::uint32_t data = 0;
    for (std::size_t i = 0; i < size; ++i) data |= std::uint32_t{bytes[pos + 1 + i]} << (8 * i);
    const std::uint8_t type = (prefix >> 2) & 0x3;
    const std::uint8_t tag = prefix >> 4;
    pos += 1 + size;

    if (type == Main) {
      int kind = -1;
      switch (tag) {
        case Input:
          kind = InputReport;
          break;
        case Output:
          kind = OutputReport;
          break;
        case Feature:
          kind = FeatureReport;
          break;
        case Collection:
          if (openCollections == 0 && !topLevelSeen) {
            topLevelSeen = true;
            if (haveUsage) {
              topLevelUsage = static_cast<std::uint16_t>(firstUsage & 0xFFFF);
              topLevelUsagePage =
                  static_cast<std::uint16_t>(firstUsageHasPage ? firstUsage >> 16 : global.usagePage);
            }
          }
          ++openCollections;
          break;
        case EndCollection:
          if (openCollections == 0) return malformed("End Collection without an open collection");
          --openCollections;
          break;
        default:
          break;  // reserved main items, such as zero padding, carry nothing
      }
      if (kind >= 0) {
        // Both factors are below 2^32, so the product fits 64 bits.
        const std::uint64_t bits = std::uint64_t{global.reportSize} * global.reportCount;
        std::uint64_t& total = reportBits[kind][global.reportId];
        if (bits > kMaxReportBits - total) return malformed("a report is too long");
        total += bits;
      }
      haveUsage = false;  // local items apply to the next main item only
    } else if (type == Global) {
      switch (tag) {
        case UsagePage:
          global.usagePage = data;
          break;
        case ReportSize:
          global.reportSize = data;
          break;
        case ReportCount:
          global.reportCount = data;
          break;
        case ReportId:
          if (data == 0 || data > 255) return malformed("a Report ID outside 1..255");
          global.reportId = data;
          usesReportIds = true;
          break;
        case Push:
          if (pushDepth == kMaxPushDepth) return malformed("Push nests too deep");
          pushed[pushDepth++] = global;
          break;
        case Pop:
          if (pushDepth == 0) return malformed("Pop without Push");
          global = pushed[--pushDepth];
          break;
        default:
          break;  // logical and physical ranges, units and reserved tags do not change lengths
      }
    } else if (type == Local && tag == Usage && !haveUsage) {
      haveUsage = true;
      firstUsage = data;
      firstUsageHasPage = size == 4;  // an extended usage carries its page in the high half
    }
  }
  if (openCollections != 0) return malformed("a collection is not closed");

  ReportDescriptorInfo info;
  info.usesReportIds = usesReportIds;
  info.caps.Usage = topLevelUsage;
  info.caps.UsagePage = topLevelUsagePage;
  std::uint16_t* lengths[KindCount] = {&info.caps.InputReportByteLength,
                                 &info.caps.OutputReportByteLength,
                                 &info.caps.FeatureReportByteLength};
  for (int kind = 0; kind < KindCount; ++kind) {
    std::uint64_t longest = 0;
    for (std::uint64_t bits : reportBits[kind]) longest = bits > longest ? bits : longest;
    *lengths[kind] = reportByteLength(longest);
  }
  return info;
}

}  // namespace hid
