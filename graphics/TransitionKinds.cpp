/*
 * A constant table, indexed directly by kind number, gives each transition its mask name and
 * default parameters, and one lookup function hands out its rows. A row's position is its kind, so
 * inserting or removing one in the middle renumbers every kind after it. The array has a fixed
 * size: a surplus row fails to compile, while a missing one leaves a zeroed last entry with a null
 * mask.
 */
#include "graphics/Transition.h"

namespace {

// Kind 22 shares the mask of kind 20.
const CTransitionKind kKinds[kTransitionKindCount] = {
    {nullptr, {0, 0, 0, 0}},               // 0 none
    {nullptr, {0, 0, 20, 8}},              // 1 crossfade
    {nullptr, {25, 0, 0, 0}},              // 2 dissolve
    {nullptr, {0, 0, 0, 0}},               // 3 shake
    {"top_to_bottom", {20, 16, 1, 256}},   // 4
    {"t_to_b_blind", {20, 4, 20, 8}},
    {"t_to_b_blind_s", {20, 2, 20, 8}},
    {"t_to_b_blind_s2", {20, 2, 20, 8}},
    {"t_to_b_blind_m", {20, 2, 20, 8}},
    {"t_to_b_blind_m2", {20, 2, 20, 8}},
    {"t_to_b_blind_l", {20, 2, 20, 8}},    // 10
    {"bottom_to_top", {20, 16, 1, 256}},
    {"b_to_t_blind", {20, 2, 20, 8}},
    {"b_to_t_blind_s", {20, 2, 20, 8}},
    {"b_to_t_blind_s2", {20, 2, 20, 8}},
    {"b_to_t_blind_m", {20, 2, 20, 8}},
    {"b_to_t_blind_m2", {20, 2, 20, 8}},
    {"b_to_t_blind_l", {20, 2, 20, 8}},
    {"right_to_left", {20, 2, 20, 8}},
    {"left_to_right", {20, 2, 20, 8}},
    {"l_to_r_blind", {20, 2, 20, 8}},      // 20
    {"l_to_r_blind_s", {20, 2, 20, 8}},
    {"l_to_r_blind", {20, 2, 20, 8}},
    {"l_to_r_blind_s3", {20, 2, 20, 8}},
    {"l_to_r_blind_m", {20, 2, 20, 8}},
    {"l_to_r_blind_m2", {20, 2, 20, 8}},
    {"l_to_r_blind_l", {5, 2, 4, 1}},
    {"l_to_r_dia", {20, 2, 20, 8}},
    {"l_to_r_dia_s", {20, 2, 20, 8}},
    {"lt_to_rb_dia", {20, 2, 20, 8}},
    {"lt_to_rb_dia_s", {20, 2, 20, 8}},    // 30
    {"l_to_r_pipe", {20, 2, 20, 8}},
    {"lt_to_rb_blind", {20, 2, 20, 8}},
    {"lt_to_rb_ell", {20, 2, 20, 8}},
    {"lb_to_rt", {20, 2, 20, 8}},
    {"c_to_s_blind", {20, 2, 20, 8}},
    {"center_in", {20, 2, 20, 8}},
    {"center_out", {20, 2, 20, 8}},
    {"mesh", {20, 2, 20, 8}},
    {"mesh_2", {20, 2, 20, 8}},
    {"left_rotation", {20, 4, 20, 8}},     // 40
    {"left_rotat_s", {20, 2, 20, 8}},
    {"right_rotation", {20, 4, 20, 8}},
    {"checker", {20, 2, 20, 8}},
    {"tilt_checker", {20, 2, 20, 8}},
    {"mosaic", {20, 2, 20, 8}},
    {"mosaic_2", {20, 2, 20, 8}},
    {"random", {20, 4, 20, 32}},
    {"right_spiral", {20, 2, 20, 8}},
    {"wave", {20, 2, 20, 8}},
    {"right_radial", {20, 4, 20, 24}},     // 50
    {"lens", {20, 3, 20, 16}},
    {"kinoko_1a", {20, 2, 20, 8}},
    {"kinoko_1b", {20, 2, 20, 8}},
    {"kinoko_2a", {20, 2, 20, 8}},
    {"kinoko_2b", {20, 2, 20, 8}},
    {"kinoko_3a", {20, 2, 20, 8}},
    {"kinoko_3b", {20, 2, 20, 8}},
    {"kinoko_4a", {20, 2, 20, 8}},
    {"kinoko_4b", {20, 2, 20, 8}},
    {"kinoko_5a", {20, 2, 20, 8}},         // 60
    {"kinoko_5b", {20, 2, 20, 8}},
    {"kinoko_6a", {20, 2, 20, 8}},
    {"kinoko_6b", {20, 2, 20, 8}},
    {"kinoko_7a", {20, 2, 20, 8}},
    {"kinoko_7b", {20, 2, 20, 8}},
    {"kinoko_8a", {20, 2, 20, 8}},
    {"kinoko_8b", {20, 2, 20, 8}},
    {"kinoko_test", {20, 2, 20, 8}},
    {"kinoko_test2", {20, 2, 20, 8}},
    {"kinoko_new", {20, 2, 20, 8}},        // 70
    {"kinoko_new2", {20, 2, 20, 8}},
};

}  // namespace

// The pointer refers to static storage, so it stays valid for the whole run and is not the
// caller's to free. Kinds 0..3 return a real row whose mask is null, so a non-null result alone
// does not mean there is a mask to load. For example, kind 26 gives "l_to_r_blind_l" with 5, 2, 4,
// 1.
const CTransitionKind* TransitionKind(int kind)
{
    // The kind is signed, so both ends are tested before it is used as an index: 71 is the last
    // row, and -1 and 72 give null.
    if (kind < 0 || kind >= kTransitionKindCount)
        return nullptr;
    return &kKinds[kind];
}
