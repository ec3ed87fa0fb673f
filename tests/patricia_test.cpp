/*
 * Tests a patricia tree of IPv4 and IPv6 prefixes by driving the library calls and checking both
 * the tree's shape and its answers. The PatriciaTree fixture makes a 32-bit tree per test. On
 * teardown it walks the tree with check_subtree, comparing parent links, bit indexes, glue nodes
 * and each prefix's bits against the branches that lead to it, then frees the tree. Focused tests
 * pin down node reuse, prefix reference counts, the search variants, walk orders and text
 * formatting. PatriciaModel runs random inserts and removals and compares every search with a
 * brute-force map of the stored prefixes, optionally with a data filter and the leading-bits
 * index.
 */
#include "velmora/patricia.h"

#include "patricia_tuning.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Address = std::array<uint8_t, 16>;

// Turns a small integer into a distinct opaque pointer, so node data can be set and compared
// without allocating; tag(0) would be null, which is what a fresh node's data is checked against.
void *tag(uintptr_t n)
{
    return reinterpret_cast<void *>(n);
}

// Bits count from the most significant bit of byte 0: for bit 9, 9 / 8 = 1 and 9 % 8 = 1, so it
// reads mask 0x40 of byte 1.
bool address_bit(const Address &a, unsigned bit)
{
    return (a[bit / 8] & (0x80u >> (bit % 8))) != 0;
}

// A length of 0 always agrees, which is how a /0 prefix covers every query in the model.
bool agree(const Address &a, const Address &b, unsigned bits)
{
    for (unsigned i = 0; i < bits; i++)
        if (address_bit(a, i) != address_bit(b, i))
            return false;
    return true;
}

Address masked(Address a, unsigned bits)
{
    for (unsigned i = bits; i < 128; i++)
        a[i / 8] &= static_cast<uint8_t>(~(0x80u >> (i % 8)));
    return a;
}

Address address_of(const prefix_t *p)
{
    // Zero-filled first, so an IPv4 address compares with its upper 12 bytes zero, like the masked
    // model keys.
    Address a{};
    std::memcpy(a.data(), &p->add, p->family == AF_INET ? 4 : 16);
    return a;
}

// "10.0.0.0/8" as a prefix in caller storage.
prefix_t text_prefix(const char *text)
{
    std::string s(text);
    auto slash = s.find('/');
    std::string addr = s.substr(0, slash);
    // Without a slash the length is passed on as -1. The family is chosen by whether the address
    // text contains a colon.
    int len = slash == std::string::npos ? -1 : std::stoi(s.substr(slash + 1));
    int family = addr.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    unsigned char buf[16] = {};
    // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
    // void; a failure is reported with the text and the test goes on.
    EXPECT_EQ(inet_pton(family, addr.c_str(), buf), 1) << text;
    prefix_t p;
    EXPECT_NE(patricia_prefix_new2(family, buf, len, &p), nullptr) << text;
    return p;
}

// Checks the structural invariants of a tree; returns the node count.
int check_subtree(const patricia_tree_t *tree, const patricia_node_t *node, const patricia_node_t *parent,
                  std::vector<std::pair<unsigned, bool>> &path)
{
    // An empty subtree adds nothing, which also covers an empty tree whose head is null.
    if (node == nullptr)
        return 0;
    EXPECT_EQ(node->parent, parent);
    EXPECT_LE(node->bit, tree->maxbits);
    if (parent != nullptr) {
        EXPECT_GT(node->bit, parent->bit) << "bit indexes must increase downwards";
    }
    // A node without a prefix is a glue node: it must have two children and carry no data.
    if (node->prefix == nullptr) {
        EXPECT_NE(node->l, nullptr) << "glue node without two children";
        EXPECT_NE(node->r, nullptr) << "glue node without two children";
        EXPECT_EQ(node->data, nullptr);
    } else {
        // A prefix node sits exactly at its prefix length.
        EXPECT_EQ(node->bit, node->prefix->bitlen);
        Address a = address_of(node->prefix);
        for (auto [bit, right] : path) {
            if (bit < node->prefix->bitlen) {
                EXPECT_EQ(address_bit(a, bit), right) << "prefix bits disagree with the path";
            }
        }
    }
    int count = 1;
    // The branch is recorded as left, flipped to right before the second subtree, and popped
    // afterwards so the caller's path is left as it was.
    path.emplace_back(node->bit, false);
    count += check_subtree(tree, node->l, node, path);
    path.back().second = true;
    count += check_subtree(tree, node->r, node, path);
    path.pop_back();
    return count;
}

void check_invariants(const patricia_tree_t *tree)
{
    std::vector<std::pair<unsigned, bool>> path;
    // The count includes glue nodes, as num_active_node does.
    EXPECT_EQ(check_subtree(tree, tree->head, nullptr, path), tree->num_active_node);
}

class PatriciaTree : public ::testing::Test {
protected:
    // No match function, so every stored prefix counts in searches.
    void SetUp() override { tree = patricia_init(32, nullptr); }
    void TearDown() override
    {
        check_invariants(tree);
        patricia_terminate(tree, nullptr);
    }

    // These helpers build the prefix on the stack from text; the tree only receives a pointer for
    // the duration of the call.
    patricia_node_t *insert(const char *text)
    {
        prefix_t p = text_prefix(text);
        return patricia_lookup(tree, &p);
    }
    patricia_node_t *exact(const char *text)
    {
        prefix_t p = text_prefix(text);
        return patricia_search_exact(tree, &p);
    }
    patricia_node_t *best(const char *text)
    {
        prefix_t p = text_prefix(text);
        return patricia_search_best(tree, &p);
    }

    patricia_tree_t *tree = nullptr;
};

TEST_F(PatriciaTree, NestedPrefixesNeedNoGlue)
{
    patricia_node_t *outer = insert("10.0.0.0/8");
    patricia_node_t *inner = insert("10.1.0.0/16");
    EXPECT_EQ(tree->num_active_node, 2);
    EXPECT_EQ(tree->head, outer);
    EXPECT_EQ(inner->parent, outer);
}

TEST_F(PatriciaTree, SiblingsHangBelowGlueNode)
{
    // 10 (00001010) and 11 (00001011) first differ at bit 7, so a glue node at bit 7 holds 10 on
    // the left, where the bit is clear, and 11 on the right.
    patricia_node_t *ten = insert("10.0.0.0/8");
    patricia_node_t *eleven = insert("11.0.0.0/8");
    ASSERT_EQ(tree->num_active_node, 3);
    patricia_node_t *glue = tree->head;
    EXPECT_EQ(glue->prefix, nullptr);
    EXPECT_EQ(glue->bit, 7u);
    EXPECT_EQ(glue->l, ten);
    EXPECT_EQ(glue->r, eleven);

    // Removing 11 leaves the glue node with one child, so the glue node goes too: the count falls
    // from 3 to 1 and 10 becomes the parentless head.
    patricia_remove(tree, eleven);
    EXPECT_EQ(tree->num_active_node, 1);
    EXPECT_EQ(tree->head, ten);
    EXPECT_EQ(ten->parent, nullptr);
}

TEST_F(PatriciaTree, InsertingPresentPrefixKeepsDataAndAddReplacesIt)
{
    patricia_node_t *node = insert("10.0.0.0/8");
    node->data = tag(1);
    // Looking up a prefix that is present returns the same node and leaves its data alone;
    // patricia_add on the same prefix returns 0 and overwrites the data.
    EXPECT_EQ(insert("10.0.0.0/8"), node);
    EXPECT_EQ(node->data, tag(1));
    EXPECT_EQ(patricia_add(tree, inet_addr("10.0.0.0"), 8, tag(2)), 0);
    EXPECT_EQ(node->data, tag(2));
    EXPECT_EQ(tree->num_active_node, 1);
}

// A node holds its prefix by one reference of its own: a prefix in caller
// storage is copied to the heap, a heap prefix is shared.
TEST_F(PatriciaTree, NodeHoldsOneReferenceOnItsPrefix)
{
    patricia_node_t *node = insert("10.0.0.0/8");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->prefix->ref_count, 1);

    uint8_t bytes[4] = {11, 0, 0, 0};
    prefix_t *heap = patricia_prefix_new(AF_INET, bytes, 8);
    // The heap prefix is shared rather than copied, so its count goes from the caller's one
    // reference to two; the test then drops its own before removing the node.
    node = patricia_lookup(tree, heap);
    EXPECT_EQ(node->prefix, heap);
    EXPECT_EQ(heap->ref_count, 2);
    patricia_prefix_deref(heap);
    patricia_remove(tree, node);
}

// However a node goes (removed as a leaf, spliced out above one child, left
// as a glue node, or freed with its tree), a reference a caller took on its
// prefix stays readable and is the last one.
struct NodeDeparture {
    // Names the instance in the test name.
    const char *label;
    std::vector<const char *> below;
    // When set, the node is freed by patricia_terminate instead of patricia_remove.
    bool with_tree;
};

class NodePrefixReference : public ::testing::TestWithParam<NodeDeparture> {};

TEST_P(NodePrefixReference, OutlivesTheNode)
{
    patricia_tree_t *tree = patricia_init(32, nullptr);
    for (const char *text : GetParam().below) {
        prefix_t p = text_prefix(text);
        ASSERT_NE(patricia_lookup(tree, &p), nullptr);
    }
    prefix_t p = text_prefix("10.0.0.0/8");
    patricia_node_t *node = patricia_lookup(tree, &p);
    ASSERT_NE(node, nullptr);
    // On a prefix already held by the tree, ref returns the same pointer and raises its count.
    prefix_t *kept = patricia_prefix_ref(node->prefix);
    ASSERT_EQ(kept, node->prefix);
    EXPECT_EQ(kept->ref_count, 2);
    if (!GetParam().with_tree) {
        patricia_remove(tree, node);
        check_invariants(tree);
    }
    patricia_terminate(tree, nullptr);
    // After the tree is gone, a count of 1 means only the reference taken above remains, and the
    // text is still readable.
    EXPECT_EQ(kept->ref_count, 1);
    EXPECT_STREQ(prefix_toa2x(kept, nullptr, 1), "10.0.0.0/8");
    patricia_prefix_deref(kept);
}

INSTANTIATE_TEST_SUITE_P(
    Departures, NodePrefixReference,
    ::testing::Values(NodeDeparture{"leaf", {}, false}, NodeDeparture{"one_child", {"10.1.0.0/16"}, false},
                      NodeDeparture{"glue", {"10.1.0.0/16", "10.200.0.0/16"}, false},
                      NodeDeparture{"tree_freed", {"10.1.0.0/16"}, true}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(PatriciaTree, RemovingInnerOfNestedPairLeavesOuter)
{
    // Removing the child of a nested pair leaves the outer node as the only node.
    insert("10.0.0.0/8");
    patricia_remove(tree, insert("10.1.0.0/16"));
    EXPECT_EQ(tree->num_active_node, 1);
    EXPECT_EQ(exact("10.1.0.0/16"), nullptr);
    EXPECT_NE(exact("10.0.0.0/8"), nullptr);
}

TEST_F(PatriciaTree, NodeWithTwoChildrenBecomesGlueAndIsReused)
{
    patricia_node_t *outer = insert("10.0.0.0/8");
    insert("10.1.0.0/16");
    insert("10.128.0.0/16");
    outer->data = tag(5);
    patricia_remove(tree, outer);
    EXPECT_EQ(outer->prefix, nullptr);
    EXPECT_EQ(outer->data, nullptr);
    EXPECT_EQ(tree->num_active_node, 3);
    EXPECT_EQ(exact("10.0.0.0/8"), nullptr);
    EXPECT_EQ(insert("10.0.0.0/8"), outer);
    EXPECT_EQ(tree->num_active_node, 3);
}

TEST_F(PatriciaTree, FindTakesLongestAcceptedPrefix)
{
    insert("10.0.0.0/8")->data = tag(8);
    insert("10.1.0.0/16")->data = tag(16);
    EXPECT_EQ(patricia_find_data(tree, inet_addr("10.1.2.3")), tag(16));
    EXPECT_EQ(patricia_find_data(tree, inet_addr("10.2.2.3")), tag(8));
    // patricia_find answers 1 when no prefix covers the address and 0 when one does.
    EXPECT_EQ(patricia_find(tree, inet_addr("11.0.0.1")), 1);
    EXPECT_EQ(patricia_find(tree, inet_addr("10.0.0.1")), 0);

    // A match function refusing the /16 makes the search fall back to the /8.
    tree->match_func = [](patricia_node_t *node) { return node->data == tag(16) ? 0 : 1; };
    EXPECT_EQ(patricia_find_data(tree, inet_addr("10.1.2.3")), tag(8));
}

TEST_F(PatriciaTree, BestSearchNeverAnswersLongerPrefix)
{
    insert("10.0.0.0/16");
    // A stored /16 cannot cover a /8 query, so inclusive best search finds nothing.
    EXPECT_EQ(best("10.0.0.0/8"), nullptr);
    EXPECT_EQ(best("10.0.0.0/16"), exact("10.0.0.0/16"));
    prefix_t same = text_prefix("10.0.0.0/16");
    // Passing 0 as the last argument leaves out a prefix of the query's own length, so the same
    // /16 is not found.
    EXPECT_EQ(patricia_search_best2(tree, &same, 0), nullptr);
}

TEST_F(PatriciaTree, CombinedSearchGivesExactBestAndPlace)
{
    patricia_node_t *outer = insert("10.0.0.0/8");
    patricia_node_t *inner = insert("10.1.0.0/16");
    patricia_node_t *e, *b, *p;
    prefix_t q = text_prefix("10.1.0.0/16");
    // Gives the exact node, the best strictly shorter node and the place where the query would go;
    // it returns 1 when an exact or best node exists.
    EXPECT_EQ(patricia_search_best_exact(tree, &q, &e, &b, &p), 1);
    EXPECT_EQ(e, inner);
    EXPECT_EQ(b, outer);
    EXPECT_EQ(p, inner);

    q = text_prefix("10.2.0.0/16");
    EXPECT_EQ(patricia_search_best_exact(tree, &q, &e, &b, &p), 1);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(b, outer);
    EXPECT_EQ(p, outer);

    q = text_prefix("10.0.0.0/4");
    EXPECT_EQ(patricia_search_best_exact(tree, &q, &e, &b, &p), 0);
    EXPECT_EQ(p, nullptr);
}

// A shorter prefix placed above a glue node: the glue node has no address of
// its own, the side must come from the prefixes below it.
TEST_F(PatriciaTree, ShorterPrefixAboveGlueNodeTakesTheRightSide)
{
    // The two /24s differ at bit 19 (third byte 0 against 16), so a glue node at bit 19 becomes
    // the head.
    insert("10.1.0.0/24")->data = tag(1);
    insert("10.1.16.0/24")->data = tag(2);
    ASSERT_EQ(tree->head->prefix, nullptr);
    // Bit 15 is the low bit of the second byte, set in 10.1, so everything below goes on the right
    // of the /15 and its left stays empty.
    patricia_node_t *cover = insert("10.0.0.0/15");
    cover->data = tag(3);
    EXPECT_EQ(tree->head, cover);
    EXPECT_NE(cover->r, nullptr);
    EXPECT_EQ(cover->l, nullptr);
    EXPECT_EQ(patricia_find_data(tree, inet_addr("10.1.16.5")), tag(2));
    EXPECT_EQ(patricia_find_data(tree, inet_addr("10.1.0.5")), tag(1));
    // 200 in the third byte matches neither /24, so only the /15 covers 10.1.200.1.
    EXPECT_EQ(patricia_find_data(tree, inet_addr("10.1.200.1")), tag(3));
}

TEST_F(PatriciaTree, RefusesLengthsBeyondTreeOrFamily)
{
    // A 48-bit IPv6 prefix is refused by a 32-bit tree, as is a length of 33 through patricia_add,
    // which returns 1.
    prefix_t wide = text_prefix("2001:db8::/48");
    EXPECT_EQ(patricia_lookup(tree, &wide), nullptr);
    EXPECT_EQ(patricia_search_best(tree, &wide), nullptr);
    EXPECT_EQ(patricia_add(tree, inet_addr("10.0.0.0"), 33, nullptr), 1);
    uint8_t bytes[16] = {};
    // Prefix creation refuses lengths beyond the family's width and an unknown family;
    // patricia_init refuses widths above 128.
    EXPECT_EQ(patricia_prefix_new(AF_INET, bytes, 33), nullptr);
    EXPECT_EQ(patricia_prefix_new(AF_INET6, bytes, 129), nullptr);
    EXPECT_EQ(patricia_prefix_new(0, bytes, 8), nullptr);
    EXPECT_EQ(patricia_init(129, nullptr), nullptr);
    prefix_t hand = text_prefix("10.0.0.0/8");
    // A hand-edited length past 32 is refused, and nothing was inserted by any call above.
    hand.bitlen = 40;
    EXPECT_EQ(patricia_lookup(tree, &hand), nullptr);
    EXPECT_EQ(tree->num_active_node, 0);
}

TEST_F(PatriciaTree, WalksVisitEveryPrefixInOrder)
{
    for (const char *t : {"10.0.0.0/8", "11.0.0.0/8", "10.1.0.0/16", "0.0.0.0/0"})
        insert(t);
    // All four prefixes have bit 0 clear, so they sit left of the /0 head; 10/8 and 11/8 sit under
    // a glue node at bit 7, with 10.1/16 left of 10/8.
    std::vector<std::string> seen;
    auto record = [](prefix_t *p, void *, void *arg) {
        // The captureless lambda converts to a plain function pointer, which is then cast to the
        // API's void_fn_t.
        static_cast<std::vector<std::string> *>(arg)->push_back(prefix_toa2x(p, nullptr, 1));
    };
    using Walk = void (*)(prefix_t *, void *, void *);
    // In order: left subtree, node, right subtree; /0 is the head, the rest
    // hangs on its left.
    EXPECT_EQ(patricia_walk(tree, reinterpret_cast<void_fn_t>(static_cast<Walk>(record)), &seen), 4u);
    // The walk skips the glue node and returns the four prefixes it visited.
    EXPECT_EQ(seen, (std::vector<std::string>{"10.1.0.0/16", "10.0.0.0/8", "11.0.0.0/8", "0.0.0.0/0"}));
    seen.clear();
    // patricia_process gives each node before its children, left before right.
    patricia_process(tree, reinterpret_cast<void_fn_t>(static_cast<Walk>(record)), &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"0.0.0.0/0", "10.0.0.0/8", "10.1.0.0/16", "11.0.0.0/8"}));
}

TEST(PatriciaLifecycle, TerminateHandsEveryDataOnceAndCountsTrees)
{
    // num_active_patricia counts live trees, and patricia_terminate brings it back down.
    int before = num_active_patricia;
    patricia_tree_t *tree = patricia_init(128, nullptr);
    EXPECT_EQ(num_active_patricia, before + 1);
    static int freed;
    freed = 0;
    in6_addr a{};
    // Twenty distinct IPv6 prefixes with lengths 16 to 111 in steps of 5; the ten odd steps store
    // &freed as data, the even ones null.
    for (int i = 0; i < 20; i++) {
        a.s6_addr[i % 16] = static_cast<uint8_t>(i * 7 + 1);
        ASSERT_EQ(patricia_ipv6_add(tree, &a, 16 + i * 5, i % 2 ? &freed : nullptr), 0);
    }
    auto count = [](void *data) { ++*static_cast<int *>(data); };
    patricia_terminate(tree, reinterpret_cast<void_fn_t>(static_cast<void (*)(void *)>(count)));
    // The callback ran once for each of the ten non-null data values.
    EXPECT_EQ(freed, 10);
    EXPECT_EQ(num_active_patricia, before);
}

TEST(PatriciaPrefix, ReferenceCounting)
{
    uint8_t bytes[4] = {10, 0, 0, 0};
    prefix_t local;
    // A prefix built in caller storage starts at count 0.
    ASSERT_EQ(patricia_prefix_new2(AF_INET, bytes, 8, &local), &local);
    EXPECT_EQ(local.ref_count, 0);
    // Taking a reference on caller storage makes a heap copy at count 1 that matches the original
    // over the first 8 bits; a reference on the copy returns the copy itself.
    prefix_t *copy = patricia_prefix_ref(&local);
    ASSERT_NE(copy, &local);
    EXPECT_EQ(copy->ref_count, 1);
    EXPECT_EQ(prefix_match(copy, &local, 8), 1);
    EXPECT_EQ(patricia_prefix_ref(copy), copy);
    EXPECT_EQ(copy->ref_count, 2);
    // Two derefs release both heap references; deref on the caller storage leaves its count at 0.
    patricia_prefix_deref(copy);
    patricia_prefix_deref(copy);
    patricia_prefix_deref(&local);
    EXPECT_EQ(local.ref_count, 0);
    EXPECT_EQ(patricia_prefix_ref(nullptr), nullptr);
    // A length of -1 means the family's full width, 32 here.
    prefix_t *full = patricia_prefix_new(AF_INET, bytes, -1);
    EXPECT_EQ(full->bitlen, 32);
    patricia_prefix_deref(full);
}

struct ToaCase {
    const char *prefix;
    // Whether "/length" is appended to the address.
    int with_len;
    const char *text;
};

class PrefixText : public ::testing::TestWithParam<ToaCase> {};

TEST_P(PrefixText, Formats)
{
    prefix_t p = text_prefix(GetParam().prefix);
    // The text must come out the same with a caller buffer and with a null buffer.
    char buf[53];
    EXPECT_STREQ(prefix_toa2x(&p, buf, GetParam().with_len), GetParam().text);
    EXPECT_STREQ(prefix_toa2x(&p, nullptr, GetParam().with_len), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, PrefixText,
                         ::testing::Values(ToaCase{"192.168.0.0/16", 1, "192.168.0.0/16"},
                                           ToaCase{"192.168.0.0/16", 0, "192.168.0.0"},
                                           ToaCase{"2001:db8::/32", 1, "2001:db8::/32"},
                                           ToaCase{"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128", 1,
                                                   "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128"}));

TEST(PrefixTextNull, NullAndUnknownFamily)
{
    // A null prefix reads "(Null)", an unknown family gives a null pointer.
    EXPECT_STREQ(prefix_toa(nullptr), "(Null)");
    prefix_t p = text_prefix("10.0.0.0/8");
    p.family = 0;
    EXPECT_EQ(prefix_toa(&p), nullptr);
}

// Randomized comparison against a brute-force model of the stored prefixes.
struct ModelParams {
    int family;
    unsigned maxbits;
    // The tree gets a match function refusing nodes with odd data.
    bool filtered;
    bool indexed; // the leading-bits index from the first node on
};

// The model maps each stored (masked address, length) key to the tag put in its node.
class PatriciaModel : public ::testing::TestWithParam<ModelParams> {
protected:
    using Key = std::pair<Address, unsigned>;

    void SetUp() override
    {
        const ModelParams &p = GetParam();
        // The global index threshold is saved here and restored in TearDown so other tests see
        // their own value; 0 makes the index apply from the first node.
        saved_index_min_nodes = velmora::patricia_index_min_nodes;
        if (p.indexed)
            velmora::patricia_index_min_nodes = 0;
        // The filter refuses nodes whose data is odd.
        patricia_match_func_t even_data = [](patricia_node_t *n) {
            return (reinterpret_cast<uintptr_t>(n->data) & 1) == 0 ? 1 : 0;
        };
        tree = patricia_init(static_cast<int>(p.maxbits), p.filtered ? even_data : nullptr);
        // The generator has a fixed seed, so every run draws the same seeds and keys.
        for (auto &seed : seeds)
            for (auto &byte : seed)
                byte = static_cast<uint8_t>(rng());
    }
    void TearDown() override
    {
        patricia_terminate(tree, nullptr);
        velmora::patricia_index_min_nodes = saved_index_min_nodes;
    }

    // Addresses near a few seeds, so that prefixes nest and share paths.
    Key random_key()
    {
        // Picks a length from 0 to the width, starts from one of four seeds, flips up to three
        // bits and masks to the length; for IPv4 masking also clears the seeds' random bytes past
        // the fourth.
        unsigned width = GetParam().maxbits;
        unsigned len = static_cast<unsigned>(rng() % (width + 1));
        Address a = seeds[rng() % seeds.size()];
        for (int flips = static_cast<int>(rng() % 4); flips > 0; flips--) {
            unsigned bit = static_cast<unsigned>(rng() % width);
            a[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
        }
        return {masked(a, len), len};
    }

    prefix_t to_prefix(const Key &k)
    {
        prefix_t p;
        patricia_prefix_new2(GetParam().family, k.first.data(), static_cast<int>(k.second), &p);
        return p;
    }

    bool accepted(const Key &k) const
    {
        // at() throws for an absent key, so this is only called for stored keys.
        return !GetParam().filtered || (model.at(k) & 1) == 0;
    }

    // Longest stored prefix covering the query with length below limit.
    const Key *model_best(const Key &q, unsigned limit, bool filter) const
    {
        // A limit of length + 1 allows a prefix equal to the query, a limit of length asks for a
        // strictly shorter one: with /8 and /16 stored, a /16 query gets /16 and /8 respectively.
        const Key *found = nullptr;
        for (const auto &[k, v] : model) {
            if (k.second >= limit || !agree(k.first, q.first, k.second) || (filter && !accepted(k)))
                continue;
            if (found == nullptr || k.second > found->second)
                found = &k;
        }
        return found;
    }

    uintptr_t data_of(const patricia_node_t *n) const { return reinterpret_cast<uintptr_t>(n->data); }

    void check_query(const Key &q)
    {
        prefix_t p = to_prefix(q);
        patricia_node_t *ex = patricia_search_exact(tree, &p);
        auto it = model.find(q);
        if (it == model.end()) {
            EXPECT_EQ(ex, nullptr);
        } else {
            // One ASSERT guards both conditions, so data_of never reads a null node.
            ASSERT_TRUE(ex != nullptr && data_of(ex) == it->second);
        }

        const Key *want = model_best(q, q.second + 1, true);
        patricia_node_t *got = patricia_search_best(tree, &p);
        ASSERT_EQ(got == nullptr, want == nullptr);
        if (got != nullptr) {
            EXPECT_EQ(data_of(got), model.at(*want));
        }

        const Key *want_strict = model_best(q, q.second, true);
        got = patricia_search_best2(tree, &p, 0);
        ASSERT_EQ(got == nullptr, want_strict == nullptr);
        if (got != nullptr) {
            EXPECT_EQ(data_of(got), model.at(*want_strict));
        }

        patricia_node_t *e, *b, *place;
        int rc = patricia_search_best_exact(tree, &p, &e, &b, &place);
        // The best node of the combined search is compared without the filter.
        const Key *want_b = model_best(q, q.second, false);
        EXPECT_EQ(e, ex);
        ASSERT_EQ(b == nullptr, want_b == nullptr);
        if (b != nullptr) {
            EXPECT_EQ(data_of(b), model.at(*want_b));
        }
        EXPECT_EQ(rc, e != nullptr || b != nullptr ? 1 : 0);
        if (e != nullptr) {
            EXPECT_EQ(place, e);
        } else if (place != nullptr) {
            EXPECT_LT(place->bit, q.second);
        }
    }

    std::mt19937 rng{20240611};
    std::array<Address, 4> seeds{};
    std::map<Key, uintptr_t> model;
    patricia_tree_t *tree = nullptr;
    int32_t saved_index_min_nodes = 0;
};

TEST_P(PatriciaModel, AgreesWithBruteForceThroughInsertsAndRemoves)
{
    uintptr_t next_data = 1;
    for (int step = 0; step < 3000; step++) {
        Key k = random_key();
        prefix_t p = to_prefix(k);
        // Three steps in five insert; a new node must come with null data and gets the next tag,
        // so in filtered mode odd tags are refused by searches.
        if (rng() % 5 < 3) {
            patricia_node_t *node = patricia_lookup(tree, &p);
            ASSERT_NE(node, nullptr);
            if (model.count(k) == 0) {
                EXPECT_EQ(node->data, nullptr);
                node->data = tag(next_data);
                model[k] = next_data++;
            } else {
                EXPECT_EQ(data_of(node), model[k]);
            }
        } else {
            // Remove a stored prefix most of the time, otherwise try a random one.
            if (!model.empty() && rng() % 4 != 0) {
                auto it = model.begin();
                std::advance(it, static_cast<long>(rng() % model.size()));
                k = it->first;
                p = to_prefix(k);
            }
            patricia_node_t *node = patricia_search_exact(tree, &p);
            ASSERT_EQ(node != nullptr, model.count(k) == 1);
            if (node != nullptr) {
                patricia_remove(tree, node);
                model.erase(k);
            }
        }
        check_invariants(tree);
        for (int i = 0; i < 4; i++)
            check_query(random_key());
        check_query(k);
        // ASSERTs in check_query only return from it, so the loop stops here once one has failed.
        if (HasFatalFailure())
            return;
    }
    // Every stored prefix is visited once, so the walk's count matches the model.
    size_t visited = patricia_walk(tree, reinterpret_cast<void_fn_t>(static_cast<void (*)(prefix_t *, void *, void *)>(
                                             [](prefix_t *, void *, void *) {})),
                                   nullptr);
    EXPECT_EQ(visited, model.size());
}

INSTANTIATE_TEST_SUITE_P(Families, PatriciaModel,
                         ::testing::Values(ModelParams{AF_INET, 32, false, false}, ModelParams{AF_INET, 32, true, false},
                                           ModelParams{AF_INET6, 128, false, false},
                                           ModelParams{AF_INET6, 128, true, false}, ModelParams{AF_INET, 32, false, true},
                                           ModelParams{AF_INET, 32, true, true}, ModelParams{AF_INET6, 128, false, true}),
                         [](const ::testing::TestParamInfo<ModelParams> &info) {
                             // Names read like IPv4FilteredIndexed.
                             return std::string(info.param.family == AF_INET ? "IPv4" : "IPv6") +
                                    (info.param.filtered ? "Filtered" : "") + (info.param.indexed ? "Indexed" : "");
                         });

} // namespace
