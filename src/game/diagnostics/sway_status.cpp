/*
 * Builds a plain-text status report of KEY=value lines from counters gathered elsewhere and
 * replaces a file with it. Three constant tables fix the wording and order of most rows: a row
 * pairs a printf format with a source, and one switch turns that source into the argument the
 * format reads. Per-bone lines, made in loops over nine bone ids, go between the tables. The code
 * here takes no lock and keeps no state, so the caller has to keep the counters still while the
 * text is built. Facts that need a report not built still get their row, as 0 or NO, so the set of
 * keys is the same on every run.
 */
#include "game/diagnostics/sway_status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "game/diagnostics/diag_folder.h"

namespace velto_diag {

namespace {

// Picks the argument write_row passes for a row. Zero and No give fixed output, so a 0 or NO from
// them means nothing was measured, while a 0 from Model, Matrix, Snout or Tree is the counter's
// own value. A new source needs its own case in write_row, or its rows put no line in the text.
enum Source : uint8_t {
    Text,     // written as it stands
    Reason,   // the caller's reason, or "status"
    Zero,     // a count of a report not built: 0 in the line's format
    No,       // a fact that needs a report not built
    Constant, // the row's value
    // From here to NoInterp a source serves one row apiece and names its field in
    // SwayStatusSources by itself, so the row's value stays at its default and is not read.
    ProducerCsv,
    Ae8a8Hits,
    Ae820Hits,
    ProducerSamples,
    RotationSamples,
    LastDelta,
    LastFlip,
    InterpSimple,
    NoInterp,
    Model,  // a count or last-sample value of the model and bone reports; `value` is its ModelValue
    Matrix, // a count of the feather matrix capture; `value` is its MatrixValue
    Snout,  // a count of the snout report; `value` is its place in the list of the Snout case
    Tree,   // a count or last value of the tree report; `value` is its TreeValue
};

// Positions in the values array of write_row's Tree case, so the order here and the order there
// must change together. The static_assert there compares lengths only: swapping two names still
// compiles and prints counts under the wrong keys. A new name belongs before LastMode, because the
// assert measures against the last one. These enums are unscoped and share one namespace with
// Source, so a name may not occur in two of them, which is why Rel11cb8 and De2a4Rel11cb8 differ.
enum TreeValue : uint32_t {
    De2a4Raw,
    De2a4InRange,
    De2a4Type2,
    De2a4Rel11cb8,
    De2a4LastType2Handler,
    ListContains11cb8,
    TreeRows,
    DrawsLogged,
    LastTable,
    LastMode,
};

// Positions in the Matrix case's values array, under the same ordering rule as TreeValue, with
// OtherReject kept last. The rows that use them all read %llu, since that case has no 32-bit path.
enum MatrixValue : uint32_t {
    InTrue62b,
    Accepted,
    Rel11cb8,
    Primary,
    Primary62b,
    Primary61c,
    Primary83a,
    Sibling,
    Candidates,
    Enqueued,
    Expired,
    OtherReject,
};

// Positions in the Model case's values array, with HipRows kept last for its length check. Running
// counts and last-sample values are mixed here; which of them print as 32-bit is decided by the
// row's format, not by the name. Some positions feed two keys: Samples, BoneRows and HipRows each
// appear in two rows of kHead, so those pairs of lines carry equal numbers.
enum ModelValue : uint32_t {
    OuterScope,
    ScopesPushed,
    De448Seen,
    De448InScope,
    Samples,
    ScopeMaxDepth,
    ScopeOverflow,
    RejectNoScope,
    RejectWrongCallsite,
    RejectOther,
    LastResource,
    LastModelBin,
    LastMagic,
    LastGtype,
    LastBoneCount,
    LastPlayer,
    LastLocomotion,
    BoneEntry,
    BoneRows,
    RegisterHits,
    HipEntry,
    HipRows,
};

// One output line. Except for Text, the format must hold exactly one conversion and it must suit
// the source: %s for Reason, No, ProducerCsv, LastFlip, InterpSimple and NoInterp, %llu for
// Matrix, Snout and the producer counts, %.9g for LastDelta, and a 32-bit %u or %X for Constant.
// Zero, Model and Tree take either %llu or a 32-bit conversion. The format reaches snprintf
// through a pointer, so the compiler cannot be relied on to catch a mismatch, which would be
// undefined behaviour.
struct Row {
    const char* format;
    Source source;
    // Read for Constant, Model, Matrix, Snout and Tree. It is a bare integer, so nothing ties the
    // number to the enum that goes with the source: a Tree row given a MatrixValue compiles and
    // prints some other tree counter. A row of those kinds that leaves it out reads entry 0 of its
    // list.
    uint32_t value = 0;
};

// Groups 1 and 2: identification, the secondary-sway counters, the feather and match counters.
constexpr Row kHead[] = {
    {"REASON=%s", Reason},
    {"DIAGNOSTIC_ENABLED=YES", Text},
    {"DIAGNOSTIC_SCHEMA=P09_SECONDARY_SWAY_SKERROW_FEATHER_V6C", Text},
    {"PRIMARY_WITNESS=SKERROW_CARRY_POMKI_HEAD_FEATHER", Text},
    {"RESOURCE=0x62B_or_0x61C_or_0x83A", Text},
    {"FEATHER_BONE=0x62B_idx30_anim103_or_0x61C_idx11_anim69", Text},
    {"FEATHER_NODE=0x62B+0x124A0_or_0x61C+0xF558", Text},
    {"FEATHER_MATRIX_CLASS=SINGLE_G_MTX", Text},
    {"RO64_MATCH_WITNESS=REAL_MATCHTRANSFORM", Text},
    {"GUEST_ROTATION_WITNESS=SCALE_NORMALIZED", Text},
    {"QUATERNION_SIGN_CONTINUITY=HEMISPHERE_DOT_PRODUCT", Text},
    {"PARENT_CHILD_ROTATION_WITNESS=AE8A8_PARENT107_AND_BONE103_PLUS_AE820_FINAL", Text},
    {"REAL_FEATHER_MATCH_WITNESS=REUSED_GENERIC_CALL_PREREQUISITE_CANDIDATE_DECISION", Text},
    {"POMKI_SNOUT_TOKEN_ENQUEUE=DISABLED", Text},
    {"SNOUT_RESOURCE=0x62B_CLOSED_AS_PRIMARY", Text},
    {"SNOUT_NODE_OFFSET=0x11CB8", Text},
    {"RO64_IDENTITY_WITNESS=ENABLED", Text},
    {"MATRIX_CURSOR_SOURCE=D_8007BCB0", Text},
    {"MLMTXAPPLY_FLOAT_SOURCE=MEM_W_D_8007BCB0", Text},
    {"MLMTXAPPLY_N64_MTX_DEST=entry_a0_gfx_mtx_ring", Text},
    {"TRACE_TOKEN_ENQUEUE_PREDICATE=DCF48_tracked_0x62B_feather_plus_postwrite_composed_ptr_plus_nonzero_gfx_"
     "mtx",
     Text},
    {"RO64_TOKEN_LOOKUP_KEY=G_MTX_dest_or_same_depth_restore_alias", Text},
    {"RO64_TOKEN_STACK=MODELVIEW_PARALLEL", Text},
    {"CURRENT_V2_LOOKUP_KEY_CORRECT=NO", Text},
    {"FINAL_DIAGNOSTIC_SCHEMA=P09_SECONDARY_SWAY_SKERROW_FEATHER_V6C", Text},
    {"RO64_MATCH_WITNESS=REAL_MATCHTRANSFORM", Text},
    {"GUEST_MATRIX_WITNESS=D_8007BCB0_VALIDATED", Text},
    {"RO64_CALL_MATCH_WITNESS=ENABLED", Text},
    {"RO64_MATCH_ARGUMENT_WITNESS=ENABLED", Text},
    {"EXISTING_TOKEN_PLUMBING_REUSED=YES", Text},
    {"TOKEN_TO_MATCHTRANSFORM_BINDING=V5_observe_by_preserved_matrix_workload_and_transform", Text},
    {"TOKEN_BINDING_CONFIDENCE=HIGH", Text},
    {"WORKLOAD_BINDING=MATRIX_WORKLOAD_PRESERVED", Text},
    {"MATRIX_WORKLOAD_FIELD=matrix_workload_id", Text},
    {"VERTEX_WORKLOAD_FIELD=vertex_workload_id", Text},
    {"MATCH_WORKLOAD_FIELD=match_workload_id", Text},
    {"ZERO_VERTEX_CAN_OVERWRITE_VALID_MATRIX_WORKLOAD=NO", Text},
    {"REAL_UNMATCHED_REQUIRES_REAL_MATCH_DECISION=YES", Text},
    {"NO_CANDIDATE_OBSERVED_SEMANTICS=DIAGNOSTIC_ONLY_FINALIZATION_FALLBACK", Text},
    {"REAL_MATCHTRANSFORM_WITNESS_RETAINED=YES", Text},
    {"V5_MATCH_WITNESS_REUSABLE_FOR_SKERROW=YES", Text},
    {"FULL_CHAIN_V4_TOKEN_SUPPORT=YES", Text},
    {"FULL_CHAIN_BONE_ANIM_IDS=79,100,101,102,103,104,105,107,108", Text},
    {"TRACKED_BONE_ORDER=79,100,101,102,103,104,105,107,108", Text},
    {"TRACKED_BONE_EXPECTED_MASK=0x1FF", Text},
    {"POST_MATCH_MATRIX_WITNESS_IMPLEMENTED=YES", Text},
    {"POST_MATCH_ROTATION_WITNESS=YES_SCALE_NORMALIZED_QUATERNION_AND_ANGLES", Text},
    {"POST_MATCH_RESULT_CPU_OBSERVABLE=YES", Text},
    {"INTERPOLATION_FRACTION_CPU_OBSERVABLE=YES", Text},
    {"INTERPOLATION_FRACTION_SOURCE=TransformProcessor::process.curFrameWeight", Text},
    {"GAME_UPDATE_VS_RENDER_FRAME_DISTINGUISHABLE=PARTIAL", Text},
    {"FULL_CHAIN_NO_INTERP_AB_IMPLEMENTED=YES", Text},
    {"FULL_CHAIN_NO_INTERP_IDENTITY_MATCHING_UNCHANGED=YES", Text},
    {"FULL_CHAIN_NO_INTERP_GUEST_MATRICES_UNCHANGED=YES", Text},
    {"ONLY_TEMPORAL_INTERPOLATION_REMOVED=YES", Text},
    {"NO_INTERP_AB_CAN_PROVE_TEMPORAL_INTERPOLATION_CAUSALITY=YES", Text},
    {"V4_DIAGNOSTIC_ROOT=WORKLOAD_BINDING_OVERWRITE", Text},
    {"V4_DIAGNOSTIC_ROOT_CONFIDENCE=HIGH", Text},
    {"GRAPHICAL_ROOT_CLASS=MORE_EVIDENCE_REQUIRED", Text},
    {"GRAPHICAL_ROOT_CONFIDENCE=LOW", Text},
    {"SNOUT_SEMANTIC_CONTEXT_KEY=call_hash_plus_scene_proj_plus_call_plus_range", Text},
    {"FEATHER_SEMANTIC_CONTEXT_KEY=workload_plus_call_hash_plus_scene_proj_plus_call_plus_range", Text},
    {"CAN_COMPARE_PREVIOUS_ONLY_WITHIN_SAME_CONTEXT=YES", Text},
    {"THIRTEEN_CONTEXTS_EXPECTED=YES", Text},
    {"THIRTEEN_CONTEXTS_CAN_CAUSE_FALSE_CROSS_CONTEXT_ANALYSIS=YES", Text},
    {"NEXT_CAPTURE_CAN_PROVE_RO64_AUTO_MATCH_FAILURE=YES", Text},
    {"NEXT_CAPTURE_CAN_REFUTE_RO64_AUTO_MATCH_FAILURE=YES", Text},
    {"RO64_MATCH_WITNESS_REUSABLE_FOR_SKERROW=YES", Text},
    {"RAW_V3_EVIDENCE_DUPLICATION_CLEANED=NOT_NEEDED", Text},
    {"TOKEN_FLOAT_SOURCE_CAPTURED=YES", Text},
    {"TOKEN_N64_MTX_DEST_CAPTURED=YES", Text},
    {"TOKEN_GFX_CMD_CAPTURED=YES_at_RO64_matrix_consumption", Text},
    {"TOKEN_RO64_PRIMARY_MATCH_FIELD=N64_MTX_DESTINATION_EQUALS_G_MTX_OPERAND_OR_SAME_DEPTH_RESTORE", Text},
    {"TOKEN_RO64_SECONDARY_CORRELATION_FIELDS=FLOAT_SOURCE_GFX_COMMAND_WORKLOAD_PHYSICAL_PARAMS_STACK_GROUP",
     Text},
    {"ADDRESS_NORMALIZATION_REQUIRED_FOR_TOKEN_MATCH=NO", Text},
    {"FULL_COMPOSED_FLOAT_MATRIX_VALIDATION_READY=YES", Text},
    {"FULL_N64_MTX_VALIDATION_READY=YES", Text},
    {"NEXT_CAPTURE_CAN_TEST_NAN_INF_AUTHORITATIVELY=YES", Text},
    {"RO64_SINGLE_MTX_IDENTITY_WITNESS_READY=YES", Text},
    {"TRACE_TOKEN_SCOPE_CONFIDENCE=HIGH", Text},
    {"FILTER=DCF48_compact_type2_0x62B_bin_plus_0x11CB8_idx11_bone42", Text},
    {"TREE_WITNESS=DE498_0x62B_token_plus_DE2A4_sibling_scan_plus_DCF48", Text},
    {"E2AA4_PRIMARY_SNOUT_WITNESS=DEMOTED", Text},
    {"OLD_R31_FILTER=RETIRED", Text},
    {"OLD_80092444_TLS_FOR_E2180=RETIRED", Text},
    {"OLD_0X14960_ASSUMPTION=RETIRED", Text},
    {"OLD_ALLOCATION_SPAN_0X20000=RETIRED", Text},
    {"GENERIC_E2180_DISCOVERY_FILTER=DEMOTED", Text},
    {"TRUE_0X62B_ASSET_SIZE=0x%X", Constant, 0x13178u},
    {"D674C_USED=via_func_80092B04_when_id_ne_0x607", Text},
    {"OUTER_PLAYER_SCOPE_HITS=%llu", Model, OuterScope},
    {"FUNC_80092444_IN_PLAYER_SCOPE_HITS=%llu", Model, ScopesPushed},
    {"DE448_TOTAL_SEEN=%llu", Model, De448Seen},
    {"DE448_IN_PLAYER_SCOPE_HITS=%llu", Model, De448InScope},
    {"DE448_CALLSITE_800926D8_HITS=%llu", Model, Samples},
    {"PLAYER_MODEL_SAMPLE_WRITES=%llu", Model, Samples},
    {"PLAYER_SCOPE_MAX_DEPTH=%llu", Model, ScopeMaxDepth},
    {"PLAYER_SCOPE_OVERFLOW=%llu", Model, ScopeOverflow},
    {"REJECT_NO_PLAYER_SCOPE=%llu", Model, RejectNoScope},
    {"REJECT_WRONG_CALLSITE=%llu", Model, RejectWrongCallsite},
    {"REJECT_OTHER=%llu", Model, RejectOther},
    {"LAST_RESOURCE_ID=0x%X", Model, LastResource},
    {"LAST_MODEL_BIN=0x%08X", Model, LastModelBin},
    {"LAST_MAGIC=0x%X", Model, LastMagic},
    {"LAST_GTYPE=0x%X", Model, LastGtype},
    {"LAST_BONE_COUNT=%u", Model, LastBoneCount},
    {"LAST_PLAYER_STATE=0x%08X", Model, LastPlayer},
    {"LAST_LOCOMOTION=0x%X", Model, LastLocomotion},
    {"BONE_ANIM_ENTRY_HITS=%llu", Model, BoneEntry},
    {"BONE_ANIM_HITS=%llu", Model, BoneRows},
    {"BONE_ANIM_SAMPLES=%llu", Model, BoneRows},
    {"SNOUT_MATRIX_ENTRY_HITS=%llu", Snout, 0},
    {"SNOUT_MATRIX_HITS=%llu", Snout, 1},
    {"SNOUT_MATRIX_SAMPLES=%llu", Snout, 2},
    {"SNOUT_REJECT_NO_SCOPE=%llu", Zero},
    {"SNOUT_REJECT_NO_DURABLE_MODEL=%llu", Zero},
    {"SNOUT_REJECT_NO_GETTER=%llu", Zero},
    {"SNOUT_REJECT_WRONG_RESOURCE=%llu", Zero},
    {"SNOUT_REJECT_WRONG_NODE=%llu", Zero},
    {"SNOUT_REJECT_NODE_OUTSIDE_MODEL_SPAN=%llu", Zero},
    {"SNOUT_REJECT_WRONG_NODE_TYPE=%llu", Zero},
    {"SNOUT_REJECT_WRONG_BONE_ANIM_ID=%llu", Zero},
    {"SNOUT_REJECT_NODE_POINTER_FORM_MISMATCH=%llu", Zero},
    {"SNOUT_REJECT_OTHER_NODE_REASON=%llu", Zero},
    {"E2AA4_RAW_ENTRY_COUNT=%llu", Snout, 3},
    {"E2AA4_WITH_REGISTERED_0X62B_COUNT=%llu", Snout, 4},
    {"E2AA4_NODE_IN_TRUE_0X62B_ASSET_RANGE=%llu", Snout, 5},
    {"E2AA4_REL_0X11CB8_COUNT=%llu", Snout, 6},
    {"E2AA4_TYPE2_COUNT=%llu", Snout, 7},
    {"E2AA4_INDEX11_COUNT=%llu", Snout, 8},
    {"E2AA4_BONE42_COUNT=%llu", Snout, 9},
    {"E2AA4_SNOUT_ACCEPT_COUNT=%llu", Snout, 10},
    {"E2AA4_REJECT_NO_REGISTERED_0X62B=%llu", Snout, 11},
    {"E2AA4_REJECT_OUTSIDE_TRUE_ASSET_RANGE=%llu", Snout, 12},
    {"E2AA4_REJECT_OFFSET_MISMATCH=%llu", Snout, 13},
    {"E2AA4_REJECT_TYPE_MISMATCH=%llu", Snout, 14},
    {"E2AA4_REJECT_INDEX_MISMATCH=%llu", Snout, 15},
    {"E2AA4_REJECT_BONE_ANIM_ID_MISMATCH=%llu", Snout, 16},
    {"E2AA4_REJECT_OTHER=%llu", Snout, 17},
    {"E2AA4_TUPLE_ROWS=%llu", Snout, 18},
    {"E2180_ASSOCIATED_SNOUT_COUNT=%llu", Snout, 19},
    {"DE2A4_RAW_ENTRY_COUNT=%llu", Tree, De2a4Raw},
    {"DE2A4_IN_TRUE_0X62B_COUNT=%llu", Tree, De2a4InRange},
    {"DE2A4_TYPE2_COUNT=%llu", Tree, De2a4Type2},
    {"DE2A4_REL_0X11CB8_COUNT=%llu", Tree, De2a4Rel11cb8},
    {"DE2A4_LAST_TYPE2_HANDLER=0x%08X", Tree, De2a4LastType2Handler},
    {"DCF48_RAW_ENTRY_COUNT=%llu", Snout, 20},
    {"DCF48_IN_TRUE_0X62B_COUNT=%llu", Matrix, InTrue62b},
    {"DCF48_SNOUT_ACCEPT_COUNT=%llu", Matrix, Accepted},
    {"DCF48_REL_0X11CB8_COUNT=%llu", Matrix, Rel11cb8},
    {"DE2A4_LIST_CONTAINS_0X11CB8=%llu", Tree, ListContains11cb8},
    {"TREE_CSV_ROWS=%llu", Tree, TreeRows},
    {"TREE_DRAWS_LOGGED=%llu", Tree, DrawsLogged},
    {"LAST_HANDLER_TABLE=0x%08X", Tree, LastTable},
    {"LAST_GEOCMD_MODE=0x%X", Tree, LastMode},
    {"ADE2C_SNOUT_SAMPLES=%llu", Snout, 21},
    {"DURABLE_0X62B_REGISTER_HITS=%llu", Model, RegisterHits},
    {"HIP_CONSUME_ENTRY_HITS=%llu", Model, HipEntry},
    {"HIP_CONSUME_HITS=%llu", Model, HipRows},
    {"HIP_CONSUME_SAMPLES=%llu", Model, HipRows},
    {"PRODUCER_WITNESS=AE8A8_AE820", Text},
    {"PRODUCER_CSV=%s", ProducerCsv},
    {"AE8A8_HITS=%llu", Ae8a8Hits},
    {"AE820_HITS=%llu", Ae820Hits},
    {"PRODUCER_SAMPLES=%llu", ProducerSamples},
    {"SNOUT_NODE_OFFSET=0x%X", Constant, 0x11CB8u},
    {"FIRST_FILTERED=%s", No},
    {"SKERROW_FEATHER_PRIMARY_HITS=%llu", Matrix, Primary},
    {"SKERROW_FEATHER_62B_PRIMARY_HITS=%llu", Matrix, Primary62b},
    {"SKERROW_FEATHER_61C_PRIMARY_HITS=%llu", Matrix, Primary61c},
    {"SKERROW_FEATHER_83A_PRIMARY_HITS=%llu", Matrix, Primary83a},
    {"SKERROW_FEATHER_SIBLING_HITS=%llu", Matrix, Sibling},
    {"SNOUT_TRACE_TOKEN_CANDIDATES=%llu", Matrix, Candidates},
    {"SNOUT_TRACE_TOKEN_ENQUEUED=%llu", Matrix, Enqueued},
    {"SNOUT_TRACE_TOKEN_CONSUMED_RO64=%llu", Zero},
    {"SNOUT_TRACE_TOKEN_EXPIRED=%llu", Matrix, Expired},
    {"SNOUT_TRACE_TOKEN_ADDRESS_MISMATCH=%llu", Zero},
    {"SNOUT_TRACE_TOKEN_COMMAND_MISMATCH=%llu", Zero},
    {"SNOUT_TRACE_TOKEN_OTHER_REJECT=%llu", Matrix, OtherReject},
    {"TOKEN_ENQUEUED=%llu", Matrix, Enqueued},
    {"TOKEN_DEST_EQ_GMTX_OPERAND=%llu", Zero},
    {"TOKEN_SOURCE_EQ_GMTX_OPERAND=%llu", Zero},
    {"TOKEN_ADDRESS_NORMALIZATION_FAILURE=%llu", Zero},
    {"TOKEN_MATRIX_WORKLOAD_NONZERO=%llu", Zero},
    {"TOKEN_VERTEX_WORKLOAD_ZERO=%llu", Zero},
    {"TOKEN_VERTEX_WORKLOAD_NONZERO=%llu", Zero},
    {"TOKEN_VALID_WORKLOAD_PRESERVED=%llu", Zero},
    {"TOKEN_VALID_WORKLOAD_OVERWRITE_BLOCKED=%llu", Zero},
    {"TOKEN_BOUND_TO_GAMEFRAME_MATCH=%llu", Zero},
    {"TOKEN_BOUND_TO_CALL_STAGE=%llu", Zero},
    {"TOKEN_BOUND_TO_TRANSFORM_PREREQUISITE=%llu", Zero},
    {"TOKEN_BOUND_TO_CANDIDATE_STAGE=%llu", Zero},
    {"TOKEN_BOUND_TO_MATCHTRANSFORM=%llu", Zero},
    {"TOKEN_VERTEX_FALLBACK_BINDINGS=%llu", Zero},
    {"TOKEN_VERTEX_FALLBACK_AMBIGUOUS=%llu", Zero},
    {"TOKEN_RESTORE_ALIAS=%llu", Zero},
    {"TOKEN_RESTORE_ALIAS_AMBIGUOUS=%llu", Zero},
    {"INTERP_MODE_CONTROL_COUNT=%llu", Zero},
    {"INTERP_MODE_SIMPLE_OVERRIDE_COUNT=%llu", Zero},
    {"INTERP_MODE_OVERRIDE_AMBIGUOUS_COUNT=%llu", Zero},
    {"NO_INTERP_OVERRIDE_COUNT=%llu", Zero},
    {"POST_MATCH_MATRIX_ROWS=%llu", Zero},
    {"POST_MATCH_NO_TOKEN=%llu", Zero},
    {"AB_SWITCH_IMPLEMENTED=YES", Text},
    {"AB_SWITCH_ENABLED=%s", InterpSimple},
    {"NO_INTERP_AB_ENABLED=%s", NoInterp},
    {"AB_SWITCH_SCOPE=primary_0x62B_node_0x124A0_bone30_anim103", Text},
    {"FULL_CHAIN_NO_INTERP_AB_IMPLEMENTED=YES", Text},
    {"FULL_CHAIN_NO_INTERP_SCOPE=0x62B_boneAnim_79_100_101_102_103_104_105_107_108", Text},
    {"P09_FEATHER_NO_INTERP_EXPERIMENT=V5C", Text},
    {"CONTROL_PATH_UNCHANGED_WHEN_OFF=YES", Text},
    {"AB_IDENTITY_MATCHING_UNCHANGED=YES", Text},
    {"AB_RUNTIME_CAN_PROVE_MATCH_IDENTITY_UNCHANGED=YES", Text},
    {"FEATHER_ROTATION_SAMPLES=%llu", RotationSamples},
    {"FEATHER_LAST_ROTATION_DELTA_RAD=%.9g", LastDelta},
    {"FEATHER_LAST_QUATERNION_FLIP=%s", LastFlip},
    {"REAL_MATCHED=%llu", Zero},
    {"REAL_UNMATCHED=%llu", Zero},
    {"SYNTHETIC_FINALIZATION_ONLY=%llu", Zero},
    {"RO64_MATCH_ROWS=%llu", Zero},
    {"RO64_MATCH_MATCHED=%llu", Zero},
    {"RO64_MATCH_UNMATCHED=%llu", Zero},
    {"RO64_MATCH_NO_TOKEN=%llu", Zero},
    {"RO64_MATCH_CALL_ROWS=%llu", Zero},
    {"RO64_MATCH_CANDIDATE_ROWS=%llu", Zero},
    {"RO64_MATCH_DECISION_ROWS=%llu", Zero},
    {"RO64_MATCH_REAL_UNMATCHED=%llu", Zero},
    {"RO64_MATCH_FLUSH_SENTINEL_ROWS=%llu", Zero},
    {"RO64_MATCH_REASON_NO_PREVIOUS_CALL=%llu", Zero},
    {"RO64_MATCH_REASON_RANGE_COUNT_MISMATCH=%llu", Zero},
    {"RO64_MATCH_REASON_TRANSFORM_MATCHING_DISABLED=%llu", Zero},
    {"RO64_MATCH_REASON_MATRIX_ID_MISMATCH=%llu", Zero},
    {"RO64_MATCH_REASON_MATRIX_ID_NOT_AUTO=%llu", Zero},
    {"RO64_MATCH_REASON_MIRROR_DETERMINANT=%llu", Zero},
    {"RO64_MATCH_REASON_CANDIDATE_VALID=%llu", Zero},
    {"RO64_MATCH_REASON_CURRENT_ALREADY_MAPPED=%llu", Zero},
    {"RO64_MATCH_REASON_PREVIOUS_ALREADY_USED=%llu", Zero},
    {"RO64_MATCH_REASON_SELECTED=%llu", Zero},
    {"RO64_MATCH_REASON_TOKEN_NOT_BOUND=%llu", Zero},
    {"RO64_MATCH_REASON_NO_CANDIDATE_OBSERVED=%llu", Zero},
    {"TOKEN_POINTER_CHAIN_COUNTERS_IMPLEMENTED=YES", Text},
};
// Groups 5 and 6: the tracked-bone masks and the triangle counters.
constexpr Row kMasks[] = {
    {"TRACKED_BONES_WITH_GUEST_MASK=0x%02X", Zero},
    {"TRACKED_BONES_WITH_MATRIX_MASK=0x%02X", Zero},
    {"TRACKED_BONES_WITH_GMTX_MASK=0x%02X", Zero},
    {"TRACKED_BONES_WITH_VERTEX_MASK=0x%02X", Zero},
    {"TRACKED_BONES_WITH_MATCHED_MASK=0x%02X", Zero},
    {"TRACKED_BONES_WITH_POSTMATCH_MASK=0x%02X", Zero},
    {"TRACKED_BONES_WITH_NO_INTERP_MASK=0x%02X", Zero},
    {"TRACKED_BONES_WITH_TRI_MASK=0x%02X", Zero},
    {"RAW_TRI_HANDLER_COUNT=%llu", Zero},
    {"RAW_TRI1_COUNT=%llu", Zero},
    {"RAW_TRI2_COUNT=%llu", Zero},
    {"TRI_WITH_ANY_TRACKED_WORLDINDEX_COUNT=%llu", Zero},
    {"TRI_WITH_TRACKED_ACTIVE_COUNT=%llu", Zero},
    {"TRI_WITH_TRACKED_DL_COUNT=%llu", Zero},
    {"TRI_CLASSIFIED_COUNT=%llu", Zero},
    {"FEATHER_TRI_ROWS=%llu", Zero},
    {"FEATHER_TRI_MATCH_ACTIVE=%llu", Zero},
    {"FEATHER_TRI_MIXED_TRANSFORM=%llu", Zero},
    {"FEATHER_TRI_SLOT_NE_ACTIVE=%llu", Zero},
    {"V6_TRIANGLE_WITNESS_IMPLEMENTED=SUPERSEDED_BY_V6B", Text},
    {"V6B_TRIANGLE_WITNESS_IMPLEMENTED=YES", Text},
    {"V6B_LOOKUP_STARTS_FROM_VERTEX_WORLDINDEX=YES", Text},
    {"V6B_REQUIRES_ACTIVE_TRANSFORM_HIT=NO", Text},
    {"FULL_CHAIN_COVERAGE_COMPLETE=%s", No},
    {"CAPTURE_CAN_SELF_DECLARE_INCOMPLETE=YES", Text},
    {"NO_INTERP_TARGET_MASK=0x%03X", Constant, 0x1FFu},
};
// Groups 8 to 10: the no-interpolation totals, the display-list mapping and the closing line.
constexpr Row kTail[] = {
    {"NO_INTERP_RESULT_EQ_CURRENT_COUNT=%llu", Zero},
    {"NO_INTERP_RESULT_NE_CURRENT_COUNT=%llu", Zero},
    {"ALL_NINE_NO_INTERP_RESULT_EQUALS_CURRENT=%s", No},
    {"V5B_NO_INTERP_BONES=79,100,101,102,103,104,105", Text},
    {"VISIBLE_TRIANGLE_WORLD_TRANSFORM_BONES=79,100,101,102,103,104,105,107,108", Text},
    {"V5B_WAS_COMPLETE_FOR_EVERY_TRANSFORM_USED_BY_VISIBLE_TRIANGLE_VERTICES=NO", Text},
    {"CURRENT_DL_RUNTIME_ADDRESS_AVAILABLE=YES", Text},
    {"CURRENT_DL_STACK_CORRECT_FOR_NESTED_GDL=YES", Text},
    {"TRACKED_DL_RUNTIME_MAPPING_IMPLEMENTED=YES", Text},
    {"DL_5AA_RUNTIME_ADDRESS_FORMULA=physical(model_bin)+0x2670+0x5AA*8", Text},
    {"DL_57C_RUNTIME_ADDRESS_FORMULA=physical(model_bin)+0x2670+0x57C*8", Text},
    {"DL_534_RUNTIME_ADDRESS_FORMULA=physical(model_bin)+0x2670+0x534*8", Text},
    {"DL_592_RUNTIME_ADDRESS_FORMULA=physical(model_bin)+0x2670+0x592*8", Text},
    {"SEGMENT3_RUNTIME_BASE_CAPTURE_IMPLEMENTED=YES", Text},
    {"SEGMENT3_BASE_OBSERVED=%s", No},
    {"SEGMENT3_RUNTIME_BASE=0x%08X", Zero},
    {"DL_03000040_RESOLVED_RUNTIME_TARGET_CAPTURED=%s", No},
    {"DL_03000040_RUNTIME_TARGET=0x%08X", Zero},
    {"TRACKED_DL_TRI_COUNT=%llu", Zero},
    {"DL_5AA_TRI_COUNT=%llu", Zero},
    {"DL_57C_TRI_COUNT=%llu", Zero},
    {"DL_534_TRI_COUNT=%llu", Zero},
    {"DL_592_TRI_COUNT=%llu", Zero},
    {"DL_03000040_TRI_COUNT=%llu", Zero},
    {"VERTEX_SLOT_HISTORY_HIT_COUNT=%llu", Zero},
    {"VERTEX_SLOT_HISTORY_MISS_COUNT=%llu", Zero},
    {"OWN_MATCH_COUNT=%llu", Zero},
    {"JOIN_EXPECTED_MIX_COUNT=%llu", Zero},
    {"STALE_SLOT_COUNT=%llu", Zero},
    {"LEFTOVER_PRE_GVTX_COUNT=%llu", Zero},
    {"MIXED_UNEXPECTED_COUNT=%llu", Zero},
    {"UNRESOLVED_COUNT=%llu", Zero},
    {"V6C_CLASSES_MUTUALLY_INTERPRETABLE=YES", Text},
    {"CAPTURE_CAN_SELF_DECLARE_DL_MAPPING_FAILURE=YES", Text},
    {"CAPTURE_CAN_SELF_DECLARE_SLOT_HISTORY_FAILURE=YES", Text},
    {"V6C_OUTPUT_BOUNDED=YES", Text},
    {"V6C_OWN_DL_EXPECTED_BONE_MAPPING=0x5AA->103,0x57C->104,0x534->105", Text},
    {"V6C_JOIN_SLOT_EXPECTATION_MAPPING=slots0-3->child,slots28-31->parent", Text},
    {"V6C_LEFTOVER_PRE_GVTX_EXPECTATION=UNRESOLVED_UNLESS_ASSET_SEMANTICS_PROVE_INTENT", Text},
    {"V6C_SEGMENT3_GDL_COUNT=%llu", Zero},
    {"V6C_SEGMENT3_BASE_OBSERVATION_COUNT=%llu", Zero},
    {"NEW_SCHEMA=P09_SECONDARY_SWAY_SKERROW_FEATHER_V6C", Text},
};

// The bones that get lines of their own, in output order; 106 is not among them. The same nine ids
// are spelled out in the text rows FULL_CHAIN_BONE_ANIM_IDS and TRACKED_BONE_ORDER, and the
// printed masks of 0x1FF have nine bits set, so a change to this list has to be carried into those
// rows by hand.
constexpr uint32_t kTrackedBones[] = {79, 100, 101, 102, 103, 104, 105, 107, 108};

const char* yes_no(bool yes) {
    return yes ? "YES" : "NO";
}

// Formats one line and appends it with its newline. The arguments go straight on to a C variadic
// call, which converts nothing to fit the format, so callers pass exactly the type the conversion
// names: 0ull for %llu, 0u for %X. If snprintf reports an error, the line comes out empty but its
// newline is still written.
void line(std::string& text, const char* format, auto... values) {
    // Holds 511 characters and the terminator. The numeric lines fit well within it; the caller's
    // reason and the producer CSV path are the values without a fixed bound. A 600-character
    // reason after "REASON=" would need 607 characters, so the line stops at 511 and keeps the
    // first 504 of the reason.
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    // snprintf returns the length the whole text would have had, not what it stored, so the count
    // is cut to the buffer's 511 characters; appending the raw result would read past the buffer
    // on a long line. The negative case is tested before the cast, which would turn -1 into a huge
    // size.
    text.append(buffer, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
    text += '\n';
}

// Appends one line for the row and returns from inside the switch. The reason matters to a Reason
// row only; the other sources ignore it.
void write_row(std::string& text, const Row& row, const char* reason, const SwayStatusSources& s) {
    using ull = unsigned long long;
    // Every Source has a case and there is no default, which lets a compiler that checks enum
    // switches point out a newly added source that has none.
    switch (row.source) {
    case Text:
        // Copied without snprintf, so a Text row is not held to the 512-byte buffer and a percent
        // sign in it would come out as it is.
        text += row.format, text += '\n';
        return;
    case Reason:
        // A null reason is replaced because passing null to %s is undefined. An empty reason is
        // not null and gives a bare "REASON=".
        return line(text, row.format, reason != nullptr ? reason : "status");
    case No:
        return line(text, row.format, "NO");
    case Zero:
        // The zero in the width the format reads.
        if (std::strstr(row.format, "%llu") != nullptr) {
            // %llu takes a 64-bit argument from the variadic call, so a plain 0u here would be
            // undefined behaviour even though the value is zero.
            return line(text, row.format, 0ull);
        }
        // Serves the hexadecimal rows, where the format sets the padding: 0x%02X prints 0x00 and
        // 0x%08X prints 0x00000000.
        return line(text, row.format, 0u);
    case Constant:
        // For example, the asset-size row holds 0x13178 with the format 0x%X and prints
        // TRUE_0X62B_ASSET_SIZE=0x13178.
        return line(text, row.format, row.value);
    case ProducerCsv:
        return line(text, row.format, s.producer_csv.c_str());
    case Ae8a8Hits:
        return line(text, row.format, static_cast<ull>(s.producer.ae8a8_hits));
    case Ae820Hits:
        return line(text, row.format, static_cast<ull>(s.producer.ae820_hits));
    case ProducerSamples:
        return line(text, row.format, static_cast<ull>(s.producer.producer_samples));
    case RotationSamples:
        return line(text, row.format, static_cast<ull>(s.producer.rotation_samples));
    case LastDelta:
        // Nine significant digits, as the row's %.9g asks, are enough to get a single-precision
        // value back exactly from the text.
        return line(text, row.format, static_cast<double>(s.producer.last_delta));
    case LastFlip:
        return line(text, row.format, yes_no(s.producer.last_flip));
    case InterpSimple:
        return line(text, row.format, yes_no(s.interp_simple));
    case NoInterp:
        return line(text, row.format, yes_no(s.no_interp));
    case Model: {
        const SwayModelReport::Counts& m = s.model;
        // Listed in ModelValue order. Everything is widened to 64 bits so that counts and
        // last-sample values can share one array; the narrower ones are cut back when they are
        // printed.
        const uint64_t values[] = {m.outer_scope,    m.scopes_pushed,   m.de448_seen,
                                   m.de448_in_scope, m.samples,         m.scope_max_depth,
                                   m.scope_overflow, m.reject_no_scope, m.reject_wrong_callsite,
                                   m.reject_other,   m.resource,        m.model_bin,
                                   m.magic,          m.gtype,           m.bone_count,
                                   m.player,         m.locomotion,      m.bone_entry,
                                   m.bone_rows,      m.register_hits,   m.hip_entry,
                                   m.hip_rows};
        // Ties the array's length to the enum's last name, so an entry added on one side alone,
        // ahead of HipRows, stops the build. It cannot see a wrong order.
        static_assert(std::size(values) == HipRows + 1);
        const uint64_t value = values[row.value];
        // The format decides the argument's width. LAST_BONE_COUNT=%u does not contain %llu, so
        // its value is passed as 32 bits, while BONE_ANIM_HITS=%llu gets all 64. The test looks
        // for that exact text: a row written with %llX would fall through to the 32-bit argument
        // and not match it.
        if (std::strstr(row.format, "%llu") != nullptr) {
            return line(text, row.format, static_cast<ull>(value));
        }
        return line(text, row.format, static_cast<uint32_t>(value));
    }
    case Matrix: {
        const FeatherMatrixCapture::Counts& m = s.matrix;
        // In MatrixValue order. The accepted count stands at both Accepted and Primary, so
        // DCF48_SNOUT_ACCEPT_COUNT and SKERROW_FEATHER_PRIMARY_HITS print the same number, with
        // the 62b, 61c and 83a counts listed separately beside them.
        const uint64_t values[] = {m.in_true_62b, m.accepted,    m.rel_11cb8,   m.accepted,
                                   m.primary_62b, m.primary_61c, m.primary_83a, m.sibling,
                                   m.candidates,  m.enqueued,    m.expired,     m.other_reject};
        static_assert(std::size(values) == OtherReject + 1);
        return line(text, row.format, static_cast<ull>(values[row.value]));
    }
    case Snout: {
        const SwaySnoutReport::Counts& m = s.snout;
        // Indexed by the plain numbers 0 to 21 written in kHead's Snout rows, with no enum and no
        // length check behind them. For example, 6 gives rel_11cb8 for E2AA4_REL_0X11CB8_COUNT and
        // 21 gives ade2c_rows for ADE2C_SNOUT_SAMPLES. Inserting an entry in the middle shifts all
        // the later rows onto the wrong counter, so a new one goes at the end. Entries 1 and 2
        // repeat snout_rows because two keys, the hits and the samples, report it.
        const uint64_t values[] = {m.snout_matrix_entry,
                                   m.snout_rows,
                                   m.snout_rows,
                                   m.e2aa4_raw,
                                   m.with_registered,
                                   m.in_range,
                                   m.rel_11cb8,
                                   m.type2,
                                   m.index11,
                                   m.bone42,
                                   m.snout_accept,
                                   m.reject_no_registered,
                                   m.reject_outside,
                                   m.reject_offset,
                                   m.reject_type,
                                   m.reject_index,
                                   m.reject_bone,
                                   m.reject_other,
                                   m.tuple_rows,
                                   m.e2180_associated,
                                   m.dcf48_raw,
                                   m.ade2c_rows};
        return line(text, row.format, static_cast<ull>(values[row.value]));
    }
    case Tree: {
        const SwayTreeReport::Counts& m = s.tree;
        // In TreeValue order. The last mode goes through uint32_t first, so a negative mode would
        // keep its 32-bit pattern: -1 would become 0xFFFFFFFF and not a sign-extended 64-bit
        // value. The handler, table and mode rows have hexadecimal formats and take the 32-bit
        // path below; the counts take the 64-bit one.
        const uint64_t values[] = {m.de2a4_raw,          m.de2a4_in_range,
                                   m.de2a4_type2,        m.de2a4_rel_11cb8,
                                   m.last_type2_handler, m.list_contains_11cb8,
                                   m.tree_rows,          m.draws_logged,
                                   m.last_table,         static_cast<uint32_t>(m.last_mode)};
        static_assert(std::size(values) == LastMode + 1);
        const uint64_t value = values[row.value];
        if (std::strstr(row.format, "%llu") != nullptr) {
            return line(text, row.format, static_cast<ull>(value));
        }
        return line(text, row.format, static_cast<uint32_t>(value));
    }
    }
}

} // namespace

// Returns the whole report as one string: the kHead rows, two lines-per-bone groups, the kMasks
// rows, a third per-bone group, then kTail. The text depends on the arguments alone. A few keys,
// such as RO64_MATCH_WITNESS and SNOUT_NODE_OFFSET, occur twice in kHead with equal values, so a
// reader must accept repeated keys, and an edit to one of a pair should be made to both.
std::string sway_status_text(const char* reason, const SwayStatusSources& sources) {
    std::string text;
    // The REASON row is the first entry of this table and the sole row that uses the reason, so it
    // opens the report.
    for (const Row& row : kHead) {
        write_row(text, row, reason, sources);
    }
    // All eight counters are fixed zeros, one 0ull for each %llu. Adding a counter to the format
    // needs another argument in the same place, since the arguments are matched by position.
    for (uint32_t bone : kTrackedBones) {
        line(text,
             "BONE%u_AUTO_STATUS=REAL_CALL_MATCHED:%llu,REAL_CALL_UNMATCHED:%llu,REAL_MATCHED:%llu,"
             "REAL_UNMATCHED:%llu,SEMANTIC_MATCH_CORRECT:%llu,SEMANTIC_MATCH_FAILURE:%llu,SEMANTIC_CROSS_"
             "MATCH:%llu,"
             "SEMANTIC_DROPPED_MATCH:%llu",
             bone, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull);
    }
    // GUEST and MATRIX are real counts; the other six are fixed zeros. Both lookups use the bone
    // id itself, not its place in the list, so the two tables must be valid up to 108. With a
    // guest count of 12 and a matrix count of 10, bone 103 starts its line with
    // BONE103_STATUS=GUEST:12,MATRIX:10,GMTX:0.
    for (uint32_t bone : kTrackedBones) {
        line(text,
             "BONE%u_STATUS=GUEST:%llu,MATRIX:%llu,GMTX:%llu,VERTEX:%llu,MATCHED:%llu,POSTMATCH:%llu,"
             "NO_INTERP:%llu,TRI:%llu",
             bone, static_cast<unsigned long long>(sources.matrix.guest[bone]),
             static_cast<unsigned long long>(sources.matrix.matrix[bone]), 0ull, 0ull, 0ull, 0ull, 0ull,
             0ull);
    }
    for (const Row& row : kMasks) {
        write_row(text, row, reason, sources);
    }
    // One loop writes all three lines, so they stay together for a bone: 79's hit, equal and
    // not-equal lines come before the first line of 100. The values are fixed, as for the Zero and
    // No rows.
    for (uint32_t bone : kTrackedBones) {
        line(text, "BONE%u_HIT=%s", bone, "NO");
        line(text, "BONE%u_NO_INTERP_RESULT_EQ_CURRENT=%llu", bone, 0ull);
        line(text, "BONE%u_NO_INTERP_RESULT_NE_CURRENT=%llu", bone, 0ull);
    }
    for (const Row& row : kTail) {
        write_row(text, row, reason, sources);
    }
    return text;
}

// Builds the full text before handing it over, so the replacement gets a complete report in a
// single call and not line by line. An empty path means no status file is wanted: the text is not
// even built. Nothing is returned, so a caller cannot learn from this function whether the file
// was written.
void write_sway_status(const std::string& path, const char* reason, const SwayStatusSources& sources) {
    if (!path.empty()) {
        replace_no_follow(path, sway_status_text(reason, sources));
    }
}

} // namespace velto_diag
