/*
 * Round-trip checks for the vector syntax: text is parsed, printed and parsed again, and the last
 * value must equal the first. The table test covers accepted and refused argument lists, followed
 * by a few direct looks at parsed fields. The other two tests cover region fill rows and icon tags
 * holding characters that the syntax itself uses. `paren_call` strips the `v(...)` wrapper from
 * printed text, because `parse_vector` takes only the arguments.
 */
#include "doc/bl/vector.h"

#include <gtest/gtest.h>

#include "doc/bl/call.h"

namespace pelm::doc::bl {
namespace {

TEST(BlVector, Networks) {
  struct Case {
    std::string_view args;
    // Empty when the input must be refused.
    std::optional<std::string_view> printed;
  };
  // Short nodes take their position as id, so the second node (10,0) prints as (1,10,0). Short and
  // full forms may not be mixed in one list. The id 4294967296 is 2^32, one more than 32 unsigned
  // bits hold.
  const Case cases[] = {
      {"", "v()"},
      {"closed,closed", {}},
      {"nodes[(0,0),(10,0)],edges[(0,0,1)],closed",
       "v(nodes[(0,0,0),(1,10,0)],edges[(0,0,1)],closed)"},
      {"nodes[(0,0),(1,5,5)]", {}},
      {"nodes[(0,0,24,mi)]", "v(nodes[(0,0,24,mi)])"},
      {"nodes[(0,0,24,,ar)]", "v(nodes[(0,0,24,,ar)])"},
      {"nodes[(0,0,24,zz),(1,1,1,as,r),(2,0,0,di),(3,0,0,st)]",
       "v(nodes[(0,0,24,zz),(1,1,1,as,r),(2,0,0,di),(3,0,0,st)])"},
      {"edges[(0,0,1,10,0,-10,0)]", "v(edges[(0,0,1,10,0,-10,0)])"},
      {"edges[(0,0,1,0,0,0,0)]", "v(edges[(0,0,1,0,0,0,0)])"},
      {"edges[(0,0,1,0,0,0,0,ab),(1,1,2,0,0,0,0,a),(2,2,0,0,0,0,0,b)]",
       "v(edges[(0,0,1,0,0,0,0,ab),(1,1,2,0,0,0,0,a),(2,2,0,0,0,0,0,b)])"},
      {"edges[(0,0,1,0,0,0,0,c)]", {}},
      {"edges[(0,0,1,0,0)]", {}},
      {"regions[]", "v(regions[])"},
      {"regions[(0+1+2+),(3-,hole)]", "v(regions[(0+1+2+),(3-,hole)])"},
      {"regions[(0+1)]", {}},
      {"regions[(0+,holes)]", {}},
      {"regions[(+)]", {}},
      {"regions[()]", "v(regions[()])"},
      {"nodes[(0,0),(1,1)],icon:lucide/regular/bell",
       "v(icon:lucide/regular/bell,nodes[(0,0,0),(1,1,1)])"},
      {"icon:", {}},
      {"icon:a,icon:b", {}},
      {"closed,", {}},
      {"nodes((0,0))", {}},
      {"nodes[],edges[]", "v()"},
      {"nodes[(0,$x)]", {}},
      {"nodes[(0,1)],nodes[(0,1)]", {}},
      {"nodes[0,1]", {}},
      {"edges[(4294967296,0,1)]", {}},
  };
  for (const auto& c : cases) {
    const auto net = parse_vector(c.args);
    // Must stop the test on a mismatch, since the code below dereferences `c.printed` whenever
    // `net` holds a value.
    ASSERT_EQ(net.has_value(), c.printed.has_value()) << c.args;
    if (!net) continue;
    const std::string printed = fmt_vector(*net);
    EXPECT_EQ(printed, *c.printed) << c.args;
    EXPECT_EQ(parse_vector(paren_call(printed)->inner), net) << c.args;
  }
  // An empty kind slot leaves the kind unset, whereas an unknown word such as "zz" is kept as
  // `Other`.
  const auto net = parse_vector("nodes[(0,0,24,,ar)],regions[]");
  EXPECT_FALSE(net->nodes[0].kind);
  EXPECT_EQ(net->nodes[0].cap, "ar");
  EXPECT_TRUE(net->no_regions);
  EXPECT_TRUE(parse_vector("nodes[(0,0,24,zz)]")->nodes[0].kind->is<NodeKind::Other>());
}

TEST(BlVector, RegionFillRows) {
  const auto r = parse_region_fill_row("vr(r1) f[(#FF0000)]");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, 1u);
  EXPECT_EQ(r->second.size(), 1u);
  EXPECT_EQ(fmt_region_fill_row(r->first, r->second), "vr(r1) f[(#FF0000)]");
  for (std::string_view bad : {"vr(1) f[(#FF0000)]", "vr(r1)", "vr(r1) f[(#FF0000)] x", "vr(r) f[]",
                               "vr(r1) f[+(#FF0000)]", "vr(r1) f((#FF0000))", "vr(r-1) f[]"}) {
    EXPECT_FALSE(parse_region_fill_row(bad)) << bad;
  }
}

TEST(BlVector, IconTagsAlwaysReadBack) {
  for (std::string_view tag : {"a,b", "x)", "", " pad"}) {
    // The table refuses a bare `icon:`, so an empty tag has to be printed in some other form to
    // read back.
    const VectorNetwork net{.icon = std::string(tag)};
    EXPECT_EQ(parse_vector(paren_call(fmt_vector(net))->inner), net) << fmt_vector(net);
  }
}

}  // namespace
}  // namespace pelm::doc::bl
