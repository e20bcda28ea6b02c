/* The model road (testgame/model_road.h): small model, node and matrix functions at the real game's
 * addresses, each recording its call in the ledger. Every call between them goes through the function
 * map, so whatever the program stands at those addresses runs in their place. */
#include "testgame/model_road.h"
#include "game.h"

void road_enable_frame(u32 frame); /* road_enable.c */
void road_demo_after_entry(void);  /* road_demo.c */

#define ROAD_WORD(offset) (*(volatile u32*)(TG_ROAD_ADDRESS + (offset)))
#define CURSOR (*(volatile u32*)TG_ROAD_CURSOR_WORD)
#define FEATHER_WORD(frame, field)                                                                           \
    (*(volatile u32*)(TG_FEATHER_ADDRESS + ((frame)-1) * TG_FEATHER_ENTRY_SIZE + (field)))

/* A model bin with the header the program's diagnostics read: magic, the graphics type at +0x0A, the
 * offset of the bone table at +0x18, whose count halfword is at +4. */
typedef struct {
    u32 magic;
    u32 tree;
    u16 kind;
    u16 gtype; /* +0x0A */
    u32 resource;
    u32 node_count;
    u32 nodes;
    u32 bones_offset; /* +0x18 */
    u32 node_size;
    u32 bone_table; /* +0x20 */
    u16 bone_count; /* +0x24 */
    u16 pad;
} ModelBin;

typedef struct {
    u32 index;
    u32 bin;
    u32 drawn;
    u32 matrix;
} Node;

/* The animation control of the player's state, as the game's animation update leaves it. */
typedef struct {
    u32 words[3];
    float duration; /* +0x0C */
    u32 more[2];
    u32 flags; /* +0x18: index halfword, playback byte, direction byte */
    u32 apply; /* +0x1C: the clip record's apply function */
    u32 file;  /* +0x20 */
    u32 gap[2];
    float time; /* +0x2C */
    u32 gap2;
    u16 clip; /* +0x34 */
    u16 pad;
} AnimControl;

/* A bone's transform record as the composition reads it (40 bytes, indexed by the bone's anim id). */
typedef struct {
    float q[4];
    float s[3];
    u32 t_ptr;
    u32 pad[2];
} Transform;

/* A node with two matrices (the backpack's): the offsets of its previous and current matrix from it. */
typedef struct {
    Node node;
    s16 kind;
    s16 previous; /* +0x12 */
    s32 current;  /* +0x14 */
} DualNode;

typedef struct {
    u16 id;
    s16 parent;
    u32 rest[3];
} Bone;

typedef struct {
    u16 head[2];
    u16 count; /* +0x04 */
    u16 gap[7];
    Bone bones[TG_FEATHER_BONES]; /* from +0x14 */
} Skeleton;

/* The player's model: a bin as large as the real asset at a fixed address, its geometry nodes inside. */
#define player_bin (*(ModelBin*)TG_ROAD_PLAYER_MODEL)
#define MODEL_WORD(offset) (*(volatile u32*)(TG_ROAD_PLAYER_MODEL + (offset)))
static ModelBin backpack_bin;
static DualNode backpack_nodes[TG_BACKPACK_NODES];
static float dual[TG_BACKPACK_NODES][2][16];
static float backpack_position[3];
static u32 display_list[4];
static u32 geometry[TG_BACKPACK_NODES + TG_ROAD_NODES];
static u32 road_frame_now;
static u32 bin_table[4];
static u32 resource_record[2];
static Node nodes[TG_ROAD_NODES];
static u32 player[64]; /* +0x04 state, +0x7A locomotion, +0xC8 velocity; +0x40 model, +0x44 hip, +0x50 its
                          record (the model resource at +0x0C) */
static u32 player_record[4];
static u32 hip_destination[4];
static u32 player_state[4];
static AnimControl anim;
static u16 anim_file[4];
static float velocity[8];
static Transform transforms[109];
static float translation_107[3];
static u32 anim_list[1];
static u32 mirror_79; /* this logic tick mirrors bone 79's matrix */
static Skeleton skeleton;
static const u16 bone_ids[TG_FEATHER_BONES] = {50, 107, 100, 103, 79, 108};
static const s16 bone_parents[TG_FEATHER_BONES] = {-1, 0, 1, 1, 0, 0};
static float parent[16];
static float local[16];
static float composed[4][16]; /* the matrix stack the cursor walks */
static u32 fixed[16];
/* What the feather chain composes and where it converts to: the road's own matrices, or a scene's node
 * (road_draw_node) with a local matrix that stays still. */
static const float* chain_parent = parent;
static float* chain_local = local;
static u32* chain_destination = fixed;
static float still[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

/* cos and sin of 45 degrees times k. */
static const float turn[8][2] = {
    {1.0f, 0.0f},  {0.70710677f, 0.70710677f},   {0.0f, 1.0f},  {-0.70710677f, 0.70710677f},
    {-1.0f, 0.0f}, {-0.70710677f, -0.70710677f}, {0.0f, -1.0f}, {0.70710677f, -0.70710677f},
};

/* Not inlined: the routines at fixed addresses must fit before the next one. */
__attribute__((noinline)) static u32 record(u32 address, u32 a0, u32 a1, u32 result) {
    const u32 n = ROAD_WORD(TG_ROAD_ENTRY_COUNT);
    if (n < TG_ROAD_MAX_ENTRIES) {
        const u32 at = TG_ROAD_LEDGER + n * TG_ROAD_ENTRY_SIZE;
        ROAD_WORD(at) = address;
        ROAD_WORD(at + 4) = a0;
        ROAD_WORD(at + 8) = a1;
        ROAD_WORD(at + 12) = result;
    }
    ROAD_WORD(TG_ROAD_ENTRY_COUNT) = n + 1;
    return result;
}

FIXED_ROUTINE(80019AA0) u32 road_compose_matrix(const float* p, const float* l) {
    float* out = (float*)CURSOR;
    for (u32 i = 0; i < 4; i++) {
        for (u32 j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (u32 k = 0; k < 4; k++) {
                sum += p[i * 4 + k] * l[k * 4 + j];
            }
            out[i * 4 + j] = sum;
        }
    }
    for (u32 i = 0; i < 16; i++) {
        ROAD_WORD(TG_ROAD_COMPOSED + 4 * i) = float_word(out[i]);
    }
    return record(0x80019AA0u, (u32)p, (u32)l, (u32)out);
}

/* The console's fixed-point matrix: s15.16 values, the integer halves of all 16 in the first 8 words and
 * the fraction halves in the last 8, two values to a word. */
FIXED_ROUTINE(80018C28) u32 road_matrix_to_fixed(u32* dest) {
    const float* m = (const float*)CURSOR;
    for (u32 i = 0; i < 16; i += 2) {
        const u32 a = (u32)(s32)(m[i] * 65536.0f);
        const u32 b = (u32)(s32)(m[i + 1] * 65536.0f);
        dest[i / 2] = (a & 0xFFFF0000u) | (b >> 16);
        dest[8 + i / 2] = (a << 16) | (b & 0xFFFFu);
    }
    for (u32 i = 0; i < 16; i++) {
        ROAD_WORD(TG_ROAD_FIXED + 4 * i) = dest[i];
    }
    return record(0x80018C28u, (u32)dest, CURSOR, dest[0]);
}

/* A model by resource from a table of four bins; with 1 for the resource, the model of the object a0. */
FIXED_ROUTINE(80092B04) u32 road_model_getter(u32* table, u32 resource) {
    u32 found = 0;
    if (resource == 1) {
        found = table[16];
    } else {
        for (u32 i = 0; i < 4; i++) {
            if (table[i] != 0 && ((ModelBin*)table[i])->resource == resource) {
                found = table[i];
            }
        }
    }
    return record(0x80092B04u, (u32)table, resource, found);
}

FIXED_ROUTINE(80098BA8) u32 road_player_outer(u32* object) {
    const u32 model = road_model_getter(bin_table, TG_ROAD_RESOURCE);
    object[16] = model;
    return record(0x80098BA8u, (u32)object, 0, model);
}

FIXED_ROUTINE(800D674C) u32 road_asset_resolve(u32 resource) {
    const u32 found = resource == TG_ROAD_RESOURCE    ? (u32)resource_record
                      : resource == TG_BACKPACK_ASSET ? (u32)&backpack_bin
                                                      : 0;
    return record(0x800D674Cu, resource, 0, found);
}

/* The node tuple: a0 the model, a1 the node (as the game's tree walk passes them). */
FIXED_ROUTINE(800DE2A4) u32 road_node_tuple(ModelBin* model, Node* node) {
    return record(0x800DE2A4u, (u32)model, (u32)node, (node->index << 16) | (model->resource & 0xFFFFu));
}

/* The node matrix: a0 the display list, a1 the node, a2 its geometry command. A backpack node's current
 * matrix becomes its previous one and the frame's is written in its place. */
FIXED_ROUTINE(800E2180) u32 road_node_matrix(u32* list, Node* node, u32* command) {
    (void)list, (void)command;
    if (((ModelBin*)node->bin)->resource == TG_BACKPACK_ASSET) {
        const u32 k = node->index;
        float* previous = dual[k][0];
        float* current = dual[k][1];
        for (u32 i = 0; i < 16; i++) {
            previous[i] = current[i];
            current[i] = 0.0f;
        }
        const float scale = 1.0f + 0.25f * (float)k;
        current[0] = current[5] = current[10] = scale;
        current[15] = 1.0f;
        current[12] = 0.5f * (float)road_frame_now;
        current[13] = (float)k;
        current[14] = -0.125f * (float)road_frame_now;
        if (road_frame_now == TG_BACKPACK_NAN_FRAME && k == 1) {
            union {
                u32 word;
                float value;
            } nan = {0x7FC00000u};
            current[5] = nan.value;
        }
        node->matrix = (u32)current;
    } else {
        node->matrix = (u32)&composed[node->index & 3][0];
    }
    return record(0x800E2180u, (u32)node, node->index, node->matrix);
}

FIXED_ROUTINE(800E2AA4) u32 road_node_draw(Node* node, ModelBin* model) {
    const u32 tuple = road_node_tuple(model, node);
    road_node_matrix(display_list, node,
                     &geometry[node->index + (model == &player_bin ? TG_BACKPACK_NODES : 0)]);
    node->drawn++;
    return record(0x800E2AA4u, (u32)node, (u32)model, tuple ^ node->drawn);
}

__attribute__((noinline)) static u32 model_draw(u32* object, u32 frame, u32 a2, u32 a3, ModelBin* model) {
    u32 drawn = 0;
    for (u32 i = 0; i < model->node_count; i++) {
        drawn += road_node_draw((Node*)(model->nodes + i * model->node_size), model) != 0;
    }
    return record(0x800DE448u, (u32)object, frame + a2 + a3, drawn);
}

/* The model draw; its body lies in ordinary code, since the model-tree draw follows it 0x50 bytes on. */
FIXED_ROUTINE(800DE448)
__attribute__((optimize("no-optimize-sibling-calls"))) u32 road_model_draw(u32* object, u32 frame, u32 a2,
                                                                           u32 a3, ModelBin* model) {
    return model_draw(object, frame, a2, a3, model);
}

u32 road_feather_chain(u32* model, Node* node, u32 frame);

/* The model-tree draw (a0 the object, the sixth argument the model bin): the tuple routine for each node
 * of the bin's root list, followed through each node's offset to the next (at +4; 0 ends the list), and
 * the feather chain for each geometry node (type 2). */
FIXED_ROUTINE(800DE498)
u32 road_model_tree(u32* object, u32 frame, u32 a2, u32 a3, u32 a4, ModelBin* model) {
    u32 seen = 0;
    for (u32 node = (u32)model + model->tree; seen < TG_ROAD_TREE_NODES;) {
        road_node_tuple(model, (Node*)node);
        if (*(volatile u32*)node == 2) {
            road_feather_chain((u32*)model, (Node*)node, frame); /* a geometry node: its matrix */
        }
        seen++;
        const u32 next = *(volatile u32*)(node + 4);
        if (next == 0) {
            break;
        }
        node += next;
    }
    return record(0x800DE498u, (u32)object, frame + a2 + a3 + a4, seen);
}

/* The player's scope: the object's model from the getter, drawn. */
FIXED_ROUTINE(80092444) u32 road_player_scope(u32* object, u32 frame) {
    const u32 model = road_model_getter(object, 1);
    const u32 drawn = road_model_draw(object, frame, 0, 0, (ModelBin*)model);
    return record(0x80092444u, (u32)object, frame, drawn);
}

FIXED_ROUTINE(800ADE2C) u32 road_snout_node(Node* node) {
    return record(0x800ADE2Cu, (u32)node, node->matrix, node->drawn);
}

/* One geometry node of a model (a0 the model, a1 the node): composes its matrix and converts it. */
FIXED_ROUTINE(800DCF48) u32 road_feather_chain(u32* model, Node* node, u32 frame) {
    (void)model;
    const float c = turn[frame & 7][0];
    const float s = turn[frame & 7][1];
    chain_local[0] = c, chain_local[1] = s, chain_local[4] = -s, chain_local[5] = c;
    CURSOR = (u32)&composed[1][0];
    road_compose_matrix(chain_parent, chain_local);
    road_matrix_to_fixed(chain_destination);
    road_snout_node(node);
    return record(0x800DCF48u, (u32)node, frame, CURSOR);
}

FIXED_ROUTINE(800E0B8C)
u32 road_bone_anim(u32* object, u32 id, u32 frame, u32 twice, ModelBin* model, Node* node) {
    return record(0x800E0B8Cu, (u32)object, id & 0xFFu,
                  (id & 0xFFu) * 0x10000u + frame + twice + (model->resource ^ node->index));
}

FIXED_ROUTINE(800E0E94) u32 road_hip(u32* object, u32 id, u32* dest) {
    dest[0] = id;
    object[17] += 3;
    return record(0x800E0E94u, (u32)object, object[17], object[17] * 5);
}

/* A bone's pose: its rotation (w, x, y, z) and scale, as the first pose routine leaves it in a slot. */
typedef struct {
    float q[4];
    float s[3];
    u32 pad[9];
} Pose;

/* A bone's 4x4 matrix, rows of four floats, as the second pose routine leaves it in a slot. */
typedef struct {
    float m[16];
} PoseMatrix;

static Pose pose_slots[TG_FEATHER_BONES];
static PoseMatrix matrix_slots[TG_FEATHER_BONES];
static u8 additive_context[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0x5A, 0xA5, 0, 0};

/* The first pose routine: each bone's transform record (rotation x, y, z, w and scale) into its slot as
 * (w, x, y, z) and scale. Answers the bones posed. */
FIXED_ROUTINE(800AE8A8)
u32 road_feather_sample(const u32* list, const Skeleton* sk, Pose* out, const u8* add) {
    const Transform* records = (const Transform*)list[0];
    for (u32 i = 0; i < sk->count; i++) {
        const Transform* t = &records[sk->bones[i].id];
        out[i].q[0] = t->q[3], out[i].q[1] = t->q[0], out[i].q[2] = t->q[1], out[i].q[3] = t->q[2];
        out[i].s[0] = t->s[0], out[i].s[1] = t->s[1], out[i].s[2] = t->s[2];
    }
    return record(0x800AE8A8u, (u32)list, (u32)sk, sk->count + add[8]);
}

/* Each pose as a matrix, the rotation's columns scaled by the pose's scale; bone 79 is mirrored (x scale
 * negated) every tenth logic tick. Ordinary code: the routine at its fixed address has room for a call. */
__attribute__((noinline)) static void pose_matrices(const Skeleton* skel, PoseMatrix* slots,
                                                    const Pose* poses) {
    for (u32 i = 0; i < skel->count; i++) {
        const float w = poses[i].q[0], x = poses[i].q[1], y = poses[i].q[2], z = poses[i].q[3];
        const float r[9] = {
            1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z),        2.0f * (x * z + w * y),
            2.0f * (x * y + w * z),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x),
            2.0f * (x * z - w * y),        2.0f * (y * z + w * x),        1.0f - 2.0f * (x * x + y * y),
        };
        float* m = slots[i].m;
        for (u32 row = 0; row < 3; row++) {
            for (u32 col = 0; col < 3; col++) {
                float scale = poses[i].s[col];
                if (col == 0 && skel->bones[i].id == 79 && mirror_79) {
                    scale = -scale;
                }
                m[4 * row + col] = r[3 * row + col] * scale;
            }
            m[4 * row + 3] = 0.0f;
        }
        m[12] = 0.0f, m[13] = 0.0f, m[14] = 0.0f, m[15] = 1.0f;
    }
}

/* The second pose routine: the poses as matrices. Answers the bones posed. */
FIXED_ROUTINE(800AE820)
u32 road_feather_producer(const u32* list, const Skeleton* sk, PoseMatrix* out, u8* add) {
    (void)add; /* the additive context, read by the producer report */
    pose_matrices(sk, out, pose_slots);
    return record(0x800AE820u, (u32)list, (u32)sk, sk->count);
}

/* The frame entry, the retrace count and the game frame: the game's per-frame functions. */
FIXED_ROUTINE(800151BC) u32 road_frame_entry(u32 frame) {
    road_demo_after_entry();
    return record(0x800151BCu, frame, 0, frame);
}

FIXED_ROUTINE(8001443C) u32 road_retrace(u32 frame) {
    return record(0x8001443Cu, frame, 0, frame);
}

FIXED_ROUTINE(80014148) u32 road_game_frame(u32 frame) {
    return record(0x80014148u, frame, 0, frame);
}

/* The player's animation update: the sample time runs a frame a tick through a 12-frame looping clip,
 * jumps 9.5 frames every 17th tick, plays once from tick 40 to 47 and changes clip every 25 ticks. */
FIXED_ROUTINE(8008C894) u32 road_anim_update(u32* object, u32 frame) {
    AnimControl* a = (AnimControl*)((u32*)object[1])[0];
    const u32 playback = (frame >= 40 && frame <= 47) ? 1u : 2u;
    a->time += (frame % 17 == 0) ? 9.5f : 1.0f;
    if (a->time >= 12.0f) {
        a->time -= 12.0f;
    }
    a->clip = (u16)(7 + frame / 25);
    a->flags = (3u << 16) | (playback << 8) | 1u;
    return record(0x8008C894u, (u32)object, float_word(a->time), ((u32)a->clip << 16) | (playback << 8));
}

/* sin and cos of a half angle within [-pi/2, pi/2], to the seventh power. */
static float sin_small(float x) {
    const float x2 = x * x;
    return x * (1.0f - x2 * (1.0f / 6.0f) * (1.0f - x2 * (1.0f / 20.0f) * (1.0f - x2 * (1.0f / 42.0f))));
}

static float cos_small(float x) {
    const float x2 = x * x;
    return 1.0f - x2 * 0.5f * (1.0f - x2 * (1.0f / 12.0f) * (1.0f - x2 * (1.0f / 30.0f)));
}

/* The bones of frame f: 107 turns about z a little every tick and half a radian more every 13th, 108
 * grows by a tenth every 19th tick, and 107's translation moves by 3 every 23rd. */
static void pose_bones(u32 frame) {
    float h = 0.025f * (float)frame + 0.25f * (float)(frame / 13);
    while (h > 1.5707964f) {
        h -= 3.1415927f;
    }
    Transform* t = &transforms[107];
    t->q[2] = sin_small(h);
    t->q[3] = cos_small(h);
    /* Made unit (the series is short near a quarter turn): two Newton steps towards 1 / length. */
    const float n = t->q[2] * t->q[2] + t->q[3] * t->q[3];
    float r = 1.5f - 0.5f * n;
    r = r * (1.5f - 0.5f * n * r * r);
    t->q[2] *= r, t->q[3] *= r;
    translation_107[0] = 0.1f * (float)frame + 3.0f * (float)(frame / 23);
    transforms[108].s[0] = 1.0f + 0.1f * (float)(frame / 19);
    /* 103 turns about y through half-angles of -0.5 to 0.48, back and forth; 100 is twice its size. */
    const float h103 = 0.02f * (float)(frame % 50) - 0.5f;
    transforms[103].q[1] = sin_small(h103);
    transforms[103].q[3] = cos_small(h103);
    transforms[100].s[0] = transforms[100].s[1] = transforms[100].s[2] = 2.0f;
    mirror_79 = frame % 10 == 0;
    if (frame <= TG_FEATHER_MAX_FRAMES) {
        FEATHER_WORD(frame, TG_FEATHER_FRAME) = frame;
        FEATHER_WORD(frame, TG_FEATHER_TIME) = float_word(anim.time);
        FEATHER_WORD(frame, TG_FEATHER_CLIP) = ((u32)anim.clip << 16) | (anim.flags & 0xFF00u);
        FEATHER_WORD(frame, TG_FEATHER_Q107_Z) = float_word(t->q[2]);
        FEATHER_WORD(frame, TG_FEATHER_Q107_W) = float_word(t->q[3]);
        FEATHER_WORD(frame, TG_FEATHER_S108_X) = float_word(transforms[108].s[0]);
        FEATHER_WORD(frame, TG_FEATHER_T107_X) = float_word(translation_107[0]);
        FEATHER_WORD(frame, TG_FEATHER_H103) = float_word(h103);
        FEATHER_WORD(frame, TG_FEATHER_Q103_Y) = float_word(transforms[103].q[1]);
        FEATHER_WORD(frame, TG_FEATHER_Q103_W) = float_word(transforms[103].q[3]);
    }
}

static void setup_backpack(void) {
    backpack_bin.resource = TG_BACKPACK_ASSET;
    backpack_bin.node_count = TG_BACKPACK_NODES;
    backpack_bin.nodes = (u32)backpack_nodes;
    backpack_bin.node_size = sizeof(DualNode);
    for (u32 k = 0; k < TG_BACKPACK_NODES; k++) {
        DualNode* n = &backpack_nodes[k];
        n->node.index = k;
        n->node.bin = (u32)&backpack_bin;
        n->kind = 0x19;
        n->previous = (s16)((u32)dual[k][0] - (u32)n);
        n->current = (s32)((u32)dual[k][1] - (u32)n);
    }
    backpack_position[0] = TG_BACKPACK_POSITION_X;
    backpack_position[1] = TG_BACKPACK_POSITION_Y;
    backpack_position[2] = TG_BACKPACK_POSITION_Z;
}

/* The tree variant's root list inside the player's bin: a list head, the snout and feather 103; the
 * node-type handler table in use is the game's second. */
static u32 handlers[4] = {0x800DE2A4u, 0x800E2AA4u, 0x800DCF48u, 0x800E2180u};
static void setup_tree(void) {
    player_bin.tree = TG_ROAD_TREE_ROOT;
    MODEL_WORD(TG_ROAD_TREE_ROOT) = 1;
    MODEL_WORD(TG_ROAD_TREE_ROOT + 4) = TG_ROAD_SNOUT_NODE - TG_ROAD_TREE_ROOT;
    MODEL_WORD(TG_ROAD_TREE_ROOT + 8) = (0x18u << 24) | (5u << 16) | 0xFFFEu; /* anim id -2 */
    MODEL_WORD(TG_ROAD_SNOUT_NODE + 4) = TG_ROAD_FEATHER_NODE - TG_ROAD_SNOUT_NODE;
    MODEL_WORD(TG_ROAD_FEATHER_NODE + 4) = 0;
    *(volatile u32*)0x80123198u = 0x80123000u;
    *(volatile u32*)0x8012319Cu = (u32)handlers;
    *(volatile u32*)0x801231A0u = 0x80124000u;
    *(volatile u32*)0x8012CF8Cu = (u32)handlers;
}

static void setup_animation(void) {
    *(volatile u32*)TG_FEATHER_PLAYER_TABLE = (u32)player;
    *(volatile u32*)TG_ROAD_DIVISOR_WORD = 2;
    player[1] = (u32)player_state;
    player[20] = (u32)player_record;
    player_record[3] = TG_ROAD_RESOURCE << 16;
    player[30] = 4;             /* locomotion: the halfword at +0x7A */
    player[50] = (u32)velocity; /* +0xC8 */
    velocity[4] = 0.75f, velocity[5] = -2.0f, velocity[6] = 1.0f;
    player_state[0] = (u32)&anim;
    player_state[2] = 3;
    anim.duration = 12.0f;
    anim.apply = 0x8008C0C0u;
    anim.file = (u32)anim_file;
    anim_file[0] = 0, anim_file[1] = 12, anim_file[2] = 8;
    for (u32 i = 0; i < 109; i++) {
        transforms[i].q[3] = 1.0f;
        transforms[i].s[0] = transforms[i].s[1] = transforms[i].s[2] = 1.0f;
    }
    transforms[107].t_ptr = (u32)translation_107;
    anim_list[0] = (u32)transforms;
    skeleton.count = TG_FEATHER_BONES;
    for (u32 i = 0; i < TG_FEATHER_BONES; i++) {
        skeleton.bones[i].id = bone_ids[i];
        skeleton.bones[i].parent = bone_parents[i];
    }
}

static void setup_player_model(void) {
    for (u32 i = 0; i < TG_ROAD_NODES; i++) {
        nodes[i].index = i;
        nodes[i].bin = (u32)&player_bin;
    }
    player_bin.magic = 11;
    player_bin.resource = TG_ROAD_RESOURCE;
    player_bin.bones_offset = 0x20;
    player_bin.bone_count = TG_ROAD_PLAYER_BONES;
    player_bin.node_count = TG_ROAD_NODES;
    player_bin.nodes = (u32)nodes;
    player_bin.node_size = sizeof(Node);
    bin_table[2] = (u32)&player_bin;
    /* The model's record names its resource; the snout node (bone 11, anim id 42) and a feather node
     * (bone 30, anim id 103) are geometry nodes of type 2 (bone index at +9, anim id at +0x0A). */
    MODEL_WORD(0x50) = TG_ROAD_PLAYER_MODEL + 0x60;
    MODEL_WORD(0x6C) = TG_ROAD_RESOURCE << 16;
    MODEL_WORD(TG_ROAD_SNOUT_NODE) = 2;
    MODEL_WORD(TG_ROAD_SNOUT_NODE + 8) = (11u << 16) | 42u;
    MODEL_WORD(TG_ROAD_FEATHER_NODE) = 2;
    MODEL_WORD(TG_ROAD_FEATHER_NODE + 8) = (30u << 16) | 103u;
}

/* The model of the player (the getter's, a1 1), then the node routine on its node at `offset`, frame 0:
 * `matrix` composed with a still local matrix, converted into `destination`. */
void road_draw_node(u32 offset, const float* matrix, u32* destination) {
    static u32 ready;
    if (!ready) {
        setup_player_model();
        ready = 1;
    }
    player[16] = (u32)&player_bin;
    const u32 bin = road_model_getter(player, 1);
    chain_parent = matrix, chain_local = still, chain_destination = destination;
    road_feather_chain((u32*)bin, (Node*)(bin + offset), 0);
    chain_parent = parent, chain_local = local, chain_destination = fixed;
}

void road_frame(void) {
    const u32 frame = ROAD_WORD(TG_ROAD_FRAMES) + 1;
    if (frame > ROAD_WORD(TG_ROAD_WANTED)) {
        return;
    }
    if (frame == 1) {
        setup_player_model();
        if (ROAD_WORD(TG_ROAD_VARIANT) & TG_ROAD_TREE) {
            setup_tree();
        }
        for (u32 i = 0; i < 16; i++) {
            parent[i] = (i % 5 == 0) ? 2.0f : 0.0f;
            local[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        }
        parent[12] = 1.5f, parent[13] = -0.25f, parent[14] = 3.0f, parent[15] = 1.0f;
        local[12] = 0.5f, local[13] = 0.125f;
        setup_animation();
        setup_backpack();
    }
    road_frame_now = frame;
    road_frame_entry(frame);
    road_retrace(frame);
    road_game_frame(frame);
    road_anim_update(player, frame);
    pose_bones(frame);
    road_player_outer(player);
    road_asset_resolve(TG_ROAD_RESOURCE);
    if (ROAD_WORD(TG_ROAD_VARIANT) & TG_ROAD_SWAY) {
        road_player_scope(player, frame);
    } else {
        road_model_draw(player, frame, 0, 0, &player_bin);
    }
    if (ROAD_WORD(TG_ROAD_VARIANT) & TG_ROAD_TREE) {
        road_model_tree(player, frame, 0, 0, 0, &player_bin);
    }
    road_feather_chain((u32*)&player_bin, &nodes[0], frame);
    if (ROAD_WORD(TG_ROAD_VARIANT) & TG_ROAD_SWAY) {
        road_feather_chain((u32*)&player_bin, (Node*)(TG_ROAD_PLAYER_MODEL + TG_ROAD_SNOUT_NODE), frame);
        road_feather_chain((u32*)&player_bin, (Node*)(TG_ROAD_PLAYER_MODEL + TG_ROAD_FEATHER_NODE), frame);
    }
#define ROAD_BONE(id) road_bone_anim(player, id, frame, 2 * (id), &player_bin, &nodes[0]);
    TG_ROAD_BONE_IDS(ROAD_BONE)
#undef ROAD_BONE
    road_hip(player, TG_ROAD_HIP_BONE, hip_destination);
    if (ROAD_WORD(TG_ROAD_VARIANT) & TG_ROAD_BACKPACK) {
        road_asset_resolve(TG_BACKPACK_ASSET);
        road_model_draw((u32*)backpack_position, frame, float_word(TG_BACKPACK_SCALE), 0, &backpack_bin);
    }
    road_feather_sample(anim_list, &skeleton, pose_slots, additive_context);
    road_feather_producer(anim_list, &skeleton, matrix_slots, additive_context);
    if (ROAD_WORD(TG_ROAD_VARIANT) & TG_ROAD_ENABLE) {
        road_enable_frame(frame);
    }
    ROAD_WORD(TG_ROAD_FRAMES) = frame;
}
