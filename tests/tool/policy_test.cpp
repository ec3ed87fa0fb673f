// Category policy: deny and allow sets against lookup results of a real list,
// including the most specific entry winning over a less specific one.
#include "velmora_cli/policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velmora_cli {
namespace {

// Categories: 1 adult, 2 gambling, 3 school.
const char kList[] = "casino.example U C 2\n"
                     "adult.example U C 1\n"
                     "school.adult.example U C 3\n"
                     "mixed.example U C 1,3\n"
                     "games.example U C 2,5\n"
                     "blocked.example U D\n"
                     "open.example U A\n";

// Deleter for list_, so urllist_terminate releases the list when each test ends, even after a
// failed assertion.
struct ListRelease {
    void operator()(URLLIST *l) const { urllist_terminate(l); }
};

class PolicyOnList : public ::testing::Test {
protected:
    // Builds a fresh list from kList for every test. A negative return from urllist_add_buffer
    // fails the test, and any buffer handed back through buffer is freed here.
    void SetUp() override
    {
        list_.reset(urllist_initialize(0));
        ASSERT_TRUE(list_);
        char *buffer = nullptr;
        int buffer_size = 0;
        EXPECT_GE(urllist_add_buffer(list_.get(), kList, &buffer, &buffer_size, 0), 0);
        std::free(buffer);
    }

    // Explodes the URL in mode 1 (check_mode in the explode tests) with the list's charset data,
    // and returns the matching entry's data. It returns nullptr when the URL does not explode or
    // urllist_lookup_data returns nonzero. The returned pointer is still used after the exploded
    // record is freed.
    const URLLIST_ITEM_DATA *lookup(const char *url)
    {
        URLLIST_EXPLODED_URL *u = urllist_explode_charset(url, nullptr, 1, 0, list_->charset_data);
        EXPECT_NE(u, nullptr) << url;
        URLLIST_ITEM_DATA *data = nullptr;
        if (u != nullptr && urllist_lookup_data(list_.get(), u, &data) != 0)
            data = nullptr;
        urllist_free_urllist_exploded_url(u);
        return data;
    }

    std::unique_ptr<URLLIST, ListRelease> list_;
};

struct PolicyCase {
    const char *url;
    bool denied_by_default;  // every category denies
    bool denied_adult_only;  // --deny adult
    bool denied_with_school; // every category denies, --allow school
};

class PolicyCases : public PolicyOnList, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyCases, JudgesTheMostSpecificEntry)
{
    const PolicyCase &c = GetParam();
    const URLLIST_ITEM_DATA *result = lookup(c.url);
    EXPECT_EQ(CategoryPolicy().denies(result), c.denied_by_default) << c.url;
    EXPECT_EQ(CategoryPolicy({1}, {}).denies(result), c.denied_adult_only) << c.url;
    EXPECT_EQ(CategoryPolicy({}, {3}).denies(result), c.denied_with_school) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, PolicyCases,
    ::testing::Values(PolicyCase{"http://casino.example/", true, false, true},
                      PolicyCase{"http://www.adult.example/", true, true, true},
                      // the allowed category's entry is more specific than the denied one
                      PolicyCase{"http://school.adult.example/x", true, false, false},
                      // listed in a denied and an allowed category at once: the allow wins
                      PolicyCase{"http://mixed.example/", true, true, false},
                      PolicyCase{"http://games.example/", true, false, true},
                      PolicyCase{"http://blocked.example/", true, true, true},
                      PolicyCase{"http://open.example/", false, false, false},
                      PolicyCase{"http://elsewhere.example/", false, false, false}));

// A UA_MODQUERY result passes. A category result with no category data is denied by the
// deny-everything default but not by a policy that names only category 1. A null result, where no
// entry matched, passes.
TEST(CategoryPolicy, ResultsWithoutCategoriesOrRewritesPass)
{
    URLLIST_ITEM_DATA rewrite{};
    rewrite.action = UA_MODQUERY;
    EXPECT_FALSE(CategoryPolicy().denies(&rewrite));
    URLLIST_ITEM_DATA bare{};
    bare.action = UA_CATEGORY;
    EXPECT_TRUE(CategoryPolicy().denies(&bare));
    EXPECT_FALSE(CategoryPolicy({1}, {}).denies(&bare));
    EXPECT_FALSE(CategoryPolicy().denies(nullptr));
}

// Names get numbers in the order they are first met, so gambling is 1 and school is 2, while the
// text 5 stays category 5. Each category is fed in turn through the reused cat_t: 1 and 5 are
// denied, and 3, which is in neither set, passes. An empty name makes policy_from_names fail with
// an error naming it.
TEST(PolicyFromNames, NamesTakeTheNumbersTheListsWillGetAndNumbersStay)
{
    CategoryNames names;
    std::string error;
    std::optional<CategoryPolicy> policy = policy_from_names({"gambling", "5"}, {"school"}, names, error);
    ASSERT_TRUE(policy) << error;
    EXPECT_EQ(names.number("gambling"), 1);
    EXPECT_EQ(names.number("school"), 2);
    URLLIST_ITEM_DATA result{};
    result.action = UA_CATEGORY;
    cat_t categories{};
    ASSERT_EQ(category_init(&categories), 0);
    result.action_data = &categories;
    for (auto [number, denied] : {std::pair{1u, true}, std::pair{5u, true}, std::pair{3u, false}}) {
        category_clear(&categories);
        category_add_number(&categories, number);
        EXPECT_EQ(policy->denies(&result), denied) << number;
    }
    category_destroy(&categories);
    EXPECT_FALSE(policy_from_names({""}, {}, names, error));
    EXPECT_NE(error.find("empty category"), std::string::npos) << error;
}

} // namespace
} // namespace velmora_cli
