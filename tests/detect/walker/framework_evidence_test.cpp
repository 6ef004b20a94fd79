// Framework evidence: a rewritten pair keeps its place and takes the new weight, ids and each id's
// texts come out in the order first written, and every pair is found again however many there are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/walker/evidence_lines.h"
#include "walker/framework_evidence.h"

namespace detect {
namespace {

using testing::evidence_lines;

TEST(FrameworkEvidence, RewrittenPairsKeepTheirPlace) {
  HashSeeds seeds;
  FrameworkEvidence evidence(seeds);
  EXPECT_TRUE(evidence.empty());
  evidence.put("b", "import:x", 0.5f);
  evidence.put("a", "import:x", 0.25f);
  evidence.put("b", "decorator:d", 0.125f);
  evidence.put("b", "import:x", 0.75f);
  evidence.put("", "", 1.0f);  // empty texts are texts like any other
  EXPECT_EQ(evidence_lines(evidence), (std::vector<std::string>{"b/import:x=0.750000", "b/decorator:d=0.125000",
                                                         "a/import:x=0.250000", "/=1.000000"}));
  EXPECT_EQ(evidence.items().size(), 4u);
  EXPECT_EQ(evidence.framework_count(), 3u);
  EXPECT_EQ(evidence.framework_id(evidence.find_framework("a")), "a");
  EXPECT_EQ(evidence.find_framework("c"), PositionTable::kNone);
}

// Enough ids and texts that every table doubles many times, written interleaved and then again.
TEST(FrameworkEvidence, ManyPairsAreAllFoundAgain) {
  HashSeeds seeds;
  FrameworkEvidence evidence(seeds);
  constexpr int kIds = 3000;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kIds; ++i) {
      evidence.put("id" + std::to_string(i), "text" + std::to_string(i % 7), static_cast<float>(round));
      evidence.put("id" + std::to_string(i), "text" + std::to_string(i), static_cast<float>(round));
    }
  }
  ASSERT_EQ(evidence.framework_count(), static_cast<std::size_t>(kIds));
  EXPECT_EQ(evidence.items().size(), static_cast<std::size_t>(2 * kIds - 7));  // id i < 7 writes one text twice
  for (int i = 0; i < kIds; ++i) {
    const std::uint32_t framework = evidence.find_framework("id" + std::to_string(i));
    ASSERT_EQ(framework, static_cast<std::uint32_t>(i));
  }
  for (const EvidenceItem& item : evidence.items()) EXPECT_EQ(item.weight, 1.0f);
}

}  // namespace
}  // namespace detect
