/* The model road: the test game's model, node and matrix functions at the real game's addresses that the
 * program wraps with its diagnostics, run as one model frame after every retrace while the host sets
 * TG_CONFIG_MODEL_ROAD, and the ledger of every call they make.
 *
 * Read by the game's MIPS C and by the host's C++: macros only.
 *
 * A model frame (frame number f, from 1):
 *   frame entry 0x800151BC (f), retrace 0x8001443C (f), game frame 0x80014148 (f)
 *   animation update 0x8008C894 (player, f): steps the player's sample time and clip; then the bones
 *     are posed for the frame and written to the feather ledger
 *   outer player scope 0x80098BA8 (player) -> model getter 0x80092B04 (bin table, 0x62B): the model bin
 *   asset resolve 0x800D674C (0x62B): the resource record
 *   model draw 0x800DE448 (player, f, 0, 0, bin): for each of TG_ROAD_NODES nodes, node draw 0x800E2AA4
 *     (node, bin), which calls the tuple function 0x800DE2A4 (bin, node) and the node matrix 0x800E2180
 *     (node, index)
 *   feather chain 0x800DCF48 (model, node 0, f): composes 0x80019AA0 (parent, local) into the matrix the
 * cursor word 0x8007BCB0 points at, converts 0x80018C28 (destination) it to the console's fixed-point layout,
 *     then the snout node 0x800ADE2C (node 0); the local matrix turns by 45 degrees each frame
 *   bone animation 0x800E0B8C (player, id, f, 2 id, bin, node 0) for each id of TG_ROAD_BONE_IDS
 *   hip 0x800E0E94 (player, TG_ROAD_HIP_BONE, destination)
 *   pose routines 0x800AE8A8 (animation list, skeleton, pose slots, additive context) and 0x800AE820
 *     (animation list, skeleton, matrix slots, pose slots)
 *
 * The player sits in the player table's first word (0x80135490): its state's animation control, clip
 * file and velocity, a skeleton of TG_FEATHER_BONES bones (anim ids 50, 107 under 50, 100 and 103
 * under 107, 79 and 108) and the transform records by anim id are what the feather report reads.
 *
 * The feather ledger (TG_FEATHER_ADDRESS, one TG_FEATHER_ENTRY_SIZE entry per model frame, the first
 * TG_FEATHER_MAX_FRAMES): frame, sample time, clip id << 16 | playback << 8, bone 107's rotation z and
 * w, bone 108's x scale, bone 107's x translation, the half-angle of bone 103's turn about y and its
 * rotation's y and w (floats as words).
 *
 * The backpack variant (the host writes TG_ROAD_BACKPACK to the variant word) adds to every model frame,
 * after the hip: asset resolve 0x800D674C (TG_BACKPACK_ASSET): the backpack's model bin; model draw
 * 0x800DE448 (position, f, scale word, 0, backpack bin): for each of its TG_BACKPACK_NODES nodes the node
 * draw 0x800E2AA4 as above. A backpack node keeps two matrices, found from the node (the signed halfword
 * at +0x12 and the word at +0x14 are their offsets from it); its node matrix call moves the current one
 * into the previous one and writes the frame's: the scale 1 + k/4 on the diagonal (node k), translation
 * (f/2, k, -f/8), and in frame TG_BACKPACK_NAN_FRAME node 1's second diagonal word a NaN.
 *
 * The sway variant (TG_ROAD_SWAY in the variant word, alone or with the backpack's) draws the model
 * inside the player's scope instead: player scope 0x80092444 (player, f) -> model getter 0x80092B04
 * (player, 1): the player's model -> model draw 0x800DE448 as above. The model bin has the player
 * model's header (magic 11, graphics type 0, TG_ROAD_PLAYER_BONES bones) and the player's record names
 * resource TG_ROAD_RESOURCE. After the feather chain of node 0 it runs the chain for two geometry nodes
 * of the model bin (at TG_ROAD_PLAYER_MODEL, the real asset's size): the snout and feather 103.
 *
 * The enable variant (TG_ROAD_ENABLE, alone or with the others) ends every model frame with the
 * button-enable step 0x800979D8 (input object, frame % 4, frame / 2 * 8 % 40) while the attract demo's words
 * say mode 5, demo 5 at position frame (restored after the step): the button is held unless frame % 3
 * is 0 and the game's enable test 0x80098024 answers yes when (frame / 3) is odd. The enable ledger
 * (TG_ENABLE_ADDRESS, one TG_ENABLE_ENTRY_SIZE entry per model frame, the first TG_ENABLE_MAX_FRAMES):
 * the input object, button << 16 | id, the held word, the word the enable test reads, the enable bits
 * before and after the step, and its answer.
 *
 * The demo variant (TG_ROAD_DEMO, alone or with the others) plays the attract demos around the frame
 * entry and ends every model frame with the camera input chain. Frame f's demo (TG_DEMO_SCHEDULE):
 * demo 1 (sub 0, map 100) for frames 1-18 at position 3f/4, frames 19-20 at f + 287, 21-22 at f + 333, 23-24
 * at f + 57; demo 5 on map 296 for frames 25-48 at position f - 25, except 1000 + 3 (f - 41) for frames 41-44
 * (record ordinals -12, -9, -6, -3); demo 4 (sub 4, map 235) for frames 49-60 at position f - 19; demo 5
 * again for frames 61-72 at position f - 61; demo 8 (sub 8, map 201) for frames 73-80 at positions 31, 33,
 * 33, 44, 122, -, 44, 46 but frame 78, which is game mode 3 as every frame after 80. The demo words (mode 5,
 * stage 0, the demo's sub and map and position, the player table's first word, the demo input records, the
 * camera object, record table and holder) hold only around the frame entry and the chain; the words before
 * them come back after each. The player and camera fields move with the frame. The chain: button ring
 * 0x800BCE84 (ring object, f % 4), enable writer 0x80098140 (input object, f % 32, f % 2), enable test
 * 0x80098024 (input object, f % 32), enable init 0x8009811C every fifth frame, rotate left 0x80097B70 and
 * right 0x80097B94 (input object), the shot test 0x80097C3C (input object; yes every fourth frame), the node
 * calls 0x800A4338 (f, 2f, 3f), 0x80110EFC and 0x80110E00 (node, f), 0x801111D0 (node; f12 = f / 8 - 4), then
 * the ud4 setters 0x80110770 and 0x80110790 (node, vector) which copy through 0x800EE7F8 (and its length
 * through 0x8002DCA0), the node update 0x801108A0 (node) and the record step 0x8010FFB0 (record holder, two
 * vectors), and the camera update's call sites: the camera entry 0x800A8E9C twice, then 0x8010FC38,
 * 0x8010FE14, 0x800EFA4C, 0x80110970, 0x8010FE34 and 0x800A9318 (node). Before them, demo 5's camera
 * routines: the record writer 0x800CA628, the record step 0x800CA8B4 twice, the vector pair 0x800E1A58, the
 * angles of a vector 0x800F1A88 (and of none), the angle step 0x800F1738, the vector step 0x800EEBF0
 * (unaligned, then aligned), the yaw store 0x80116218, the p60 writers 0x80112A84, 0x80112D08 and 0x80112D90,
 * the angle members 0x800F1DCC, 0x801125E8, 0x800EFD24 and 0x800EF214, the checks 0x80112E84, 0x8011349C,
 * 0x800FAB50 and 0x800C6A7C, the vector sum 0x800EE780 (unaligned, aligned), the heading setter 0x8009C914,
 * the random routines 0x800DC0C0 (one step of the random word at 0x8012C7F0, a float) and 0x800DC090 (two
 * steps), and the eggs (road_eggs.c): setup 0x80084A60 (player, 5, f, 0: answers 10 + f), fire 0x800871F0
 * (player, from (f, 2, 3), direction (1, 0, -0.5), f: fills and answers egg f % 2, mark 0xE6600000 | f % 2,
 * age 0), update 0x8008A3C0 and move 0x8008A480 of that egg, update of an egg no fire returned, the sweep
 * 0x800CD820 over the egg and the target update 0x800FF62C (road_eggs.c says what they call). In demo 8 then
 * the target-speed store 0x8009B9B0 (player, 2.5; another object, 1.0) and the state change 0x8009E5C8
 * (player, (f + 3) % 7). Last the overlays (testgame/overlays.h) through the game's stubs: in demo 4 the
 * pivot 781 entry 3 and the camera overlays 783 entry 0 and 785 entry 1 (camera node), the egg 539 entry 0
 * (egg actor) and the hit test 837 entry 3 (yes on every other call), and the demo tick 698 entry 0.
 *
 * The demo ledger (TG_DEMO_ADDRESS, one TG_DEMO_ENTRY_SIZE entry per model frame, the first
 * TG_DEMO_MAX_FRAMES): the words of TG_DEMO_FIELDS as the frame entry saw them, then what the chain
 * gave back. The demo input records lie at TG_DEMO_RECORDS + 6 k for k = -12 .. TG_DEMO_RECORD_COUNT - 1.
 *
 * The tree variant (TG_ROAD_TREE, with the others) gives the player's bin a root list at TG_ROAD_TREE_ROOT
 * (the bin's word at +4): a list head (type 1, bone 5, anim id -2, header 0x18), the snout and feather
 * 103, each node's word at +4 the offset to the next; the handler-table word 0x8012CF8C names the second
 * of the game's tables at 0x80123198, whose first entries are 0x800DE2A4, 0x800E2AA4, 0x800DCF48 and
 * 0x800E2180. After the model draw each frame runs the model-tree draw 0x800DE498 (player, f, 0, 0, 0,
 * bin), which calls the tuple function 0x800DE2A4 (bin, node) for each node of the list and the feather
 * chain 0x800DCF48 (bin, node, f) for the two geometry nodes.
 *
 * Its record sits in the results area (byte offsets from TG_ROAD_ADDRESS):
 *   0x00 frames        model frames run
 *   0x04 entry count   calls recorded so far (the ledger keeps the first TG_ROAD_MAX_ENTRIES)
 *   0x08 wanted        model frames the host wants, written by the host; no frame runs past it
 *   0x0C variant       0, or TG_ROAD_BACKPACK and TG_ROAD_SWAY, written by the host
 *   0x10 fixed matrix  the 16 words of the last conversion
 *   0x50 composed      the 16 floats (as words) of the last composition
 *   0x90 repeats       model frames a retrace, written by the host (0: one)
 *   0x100 ledger       TG_ROAD_ENTRY_SIZE bytes each: routine address, a0, a1, result
 */
#ifndef TESTGAME_MODEL_ROAD_H
#define TESTGAME_MODEL_ROAD_H

#define TG_CONFIG_MODEL_ROAD 0x4000u /* each retrace after the scenes runs a model frame */

#define TG_ROAD_ADDRESS 0x80401000u
#define TG_ROAD_FRAMES 0x00u
#define TG_ROAD_ENTRY_COUNT 0x04u
#define TG_ROAD_WANTED 0x08u
#define TG_ROAD_VARIANT 0x0Cu
#define TG_ROAD_BACKPACK 1u
#define TG_ROAD_SWAY 2u
#define TG_ROAD_ENABLE 4u
#define TG_ROAD_DEMO 8u
#define TG_ROAD_TREE 16u
#define TG_ROAD_FIXED 0x10u
#define TG_ROAD_COMPOSED 0x50u
#define TG_ROAD_REPEATS 0x90u
/* Model frames whose round has ended, the demo variant's chain after the frame included: what the host
 * waits for before it reads the ledgers (TG_ROAD_FRAMES counts a frame before its chain runs). */
#define TG_ROAD_FINISHED 0x94u
#define TG_ROAD_LEDGER 0x100u
#define TG_ROAD_ENTRY_SIZE 0x10u
#define TG_ROAD_MAX_ENTRIES 192u

#define TG_ROAD_RESOURCE 0x62Bu
#define TG_ROAD_NODES 2u
#define TG_ROAD_CURSOR_WORD 0x8007BCB0u
#define TG_ROAD_BONE_IDS(X) X(3) X(42) X(43) X(100)
#define TG_ROAD_CALLS_PER_FRAME 25u
#define TG_ROAD_DIVISOR_WORD 0x80078488u
#define TG_ROAD_PLAYER_BONES 66u
#define TG_ROAD_PLAYER_MODEL 0x80420000u /* the player's model bin, 0x13178 bytes */
#define TG_ROAD_SNOUT_NODE 0x11CB8u      /* geometry nodes inside it */
#define TG_ROAD_FEATHER_NODE 0x124A0u
#define TG_ROAD_TREE_ROOT 0x11C00u
#define TG_ROAD_TREE_NODES 8u
#define TG_ROAD_HIP_BONE 42u

#define TG_BACKPACK_ASSET 0x621u
#define TG_BACKPACK_NODES 3u
#define TG_BACKPACK_NAN_FRAME 9u
#define TG_BACKPACK_POSITION_X 1.5f
#define TG_BACKPACK_POSITION_Y -2.0f
#define TG_BACKPACK_POSITION_Z 0.25f
#define TG_BACKPACK_SCALE 0.75f

#define TG_FEATHER_PLAYER_TABLE 0x80135490u
#define TG_FEATHER_BONES 6u
#define TG_FEATHER_ADDRESS 0x80410000u
#define TG_FEATHER_ENTRY_SIZE 0x30u
#define TG_FEATHER_MAX_FRAMES 512u
#define TG_FEATHER_FRAME 0x00u
#define TG_FEATHER_TIME 0x04u
#define TG_FEATHER_CLIP 0x08u
#define TG_FEATHER_Q107_Z 0x0Cu
#define TG_FEATHER_Q107_W 0x10u
#define TG_FEATHER_S108_X 0x14u
#define TG_FEATHER_T107_X 0x18u
#define TG_FEATHER_H103 0x1Cu
#define TG_FEATHER_Q103_Y 0x20u
#define TG_FEATHER_Q103_W 0x24u

#define TG_ENABLE_ADDRESS 0x80418000u
#define TG_ENABLE_ENTRY_SIZE 0x20u
#define TG_ENABLE_MAX_FRAMES 64u
#define TG_ENABLE_SELF 0x00u
#define TG_ENABLE_BUTTON_ID 0x04u
#define TG_ENABLE_HELD 0x08u
#define TG_ENABLE_WORD0 0x0Cu
#define TG_ENABLE_BEFORE 0x10u
#define TG_ENABLE_AFTER 0x14u
#define TG_ENABLE_RESULT 0x18u

#define TG_DEMO_ADDRESS 0x80419000u
#define TG_DEMO_ENTRY_SIZE 0x60u
#define TG_DEMO_MAX_FRAMES 128u
#define TG_DEMO_RECORDS 0x8041D048u /* 12 records past the array's start */
#define TG_DEMO_RECORD_COUNT 400u
/* The ledger's words, in order: what the frame entry saw, then the chain's answers. */
#define TG_DEMO_FIELDS(X)                                                                                    \
    X(FRAME)                                                                                                 \
    X(MODE)                                                                                                  \
    X(STAGE_SUB)                                                                                             \
    X(MAP)                                                                                                   \
    X(POSITION)                                                                                              \
    X(PLAYER)                                                                                                \
    X(POS_X)                                                                                                 \
    X(POS_Y) X(POS_Z) X(YAW) X(VEL_X) X(VEL_Z) X(TSPD) X(STATE) X(GS) X(CAM_X) X(CAMCTRL) X(SEL) X(RING)     \
        X(ENABLE_BEFORE) X(ENABLE_AFTER) X(ENABLED) X(LEFT) X(RIGHT)

#endif
