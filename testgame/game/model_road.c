/* The model road (testgame/model_road.h): small model, node and matrix functions at the real game's
 * addresses, each recording its call in the ledger. Every call between them goes through the function
 * map, so whatever the program stands at those addresses runs in their place. */
#include "testgame/model_road.h"
#include "game.h"

#define ROAD_WORD(offset) (*(volatile u32*)(TG_ROAD_ADDRESS + (offset)))
#define CURSOR (*(volatile u32*)TG_ROAD_CURSOR_WORD)

typedef struct {
    u32 resource;
    u32 node_count;
    u32 nodes;
} ModelBin;

typedef struct {
    u32 index;
    u32 bin;
    u32 drawn;
    u32 matrix;
} Node;

static ModelBin bin;
static u32 bin_table[4];
static u32 resource_record[2];
static Node nodes[TG_ROAD_NODES];
static u32 player[8];
static float parent[16];
static float local[16];
static float composed[4][16]; /* the matrix stack the cursor walks */
static u32 fixed[16];

/* cos and sin of 45 degrees times k. */
static const float turn[8][2] = {
    {1.0f, 0.0f},  {0.70710677f, 0.70710677f},   {0.0f, 1.0f},  {-0.70710677f, 0.70710677f},
    {-1.0f, 0.0f}, {-0.70710677f, -0.70710677f}, {0.0f, -1.0f}, {0.70710677f, -0.70710677f},
};

static u32 record(u32 address, u32 a0, u32 a1, u32 result) {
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

FIXED_ROUTINE(80092B04) u32 road_model_getter(u32* table, u32 resource) {
    u32 found = 0;
    for (u32 i = 0; i < 4; i++) {
        if (table[i] != 0 && ((ModelBin*)table[i])->resource == resource) {
            found = table[i];
        }
    }
    return record(0x80092B04u, (u32)table, resource, found);
}

FIXED_ROUTINE(80098BA8) u32 road_player_outer(u32* object) {
    const u32 model = road_model_getter(bin_table, TG_ROAD_RESOURCE);
    object[1] = model;
    return record(0x80098BA8u, (u32)object, 0, model);
}

FIXED_ROUTINE(800D674C) u32 road_asset_resolve(u32 resource) {
    return record(0x800D674Cu, resource, 0, resource == TG_ROAD_RESOURCE ? (u32)resource_record : 0);
}

FIXED_ROUTINE(800DE2A4) u32 road_node_tuple(Node* node, ModelBin* model) {
    return record(0x800DE2A4u, (u32)node, (u32)model, (node->index << 16) | (model->resource & 0xFFFFu));
}

FIXED_ROUTINE(800E2180) u32 road_node_matrix(Node* node, u32 index) {
    node->matrix = (u32)&composed[index & 3][0];
    return record(0x800E2180u, (u32)node, index, node->matrix);
}

FIXED_ROUTINE(800E2AA4) u32 road_node_draw(Node* node, ModelBin* model) {
    const u32 tuple = road_node_tuple(node, model);
    road_node_matrix(node, node->index);
    node->drawn++;
    return record(0x800E2AA4u, (u32)node, (u32)model, tuple ^ node->drawn);
}

FIXED_ROUTINE(800DE448) u32 road_model_draw(u32* object, u32 frame, u32 a2, u32 a3, ModelBin* model) {
    u32 drawn = 0;
    Node* list = (Node*)model->nodes;
    for (u32 i = 0; i < model->node_count; i++) {
        drawn += road_node_draw(&list[i], model) != 0;
    }
    return record(0x800DE448u, (u32)object, frame + a2 + a3, drawn);
}

FIXED_ROUTINE(800ADE2C) u32 road_snout_node(Node* node) {
    return record(0x800ADE2Cu, (u32)node, node->matrix, node->drawn);
}

FIXED_ROUTINE(800DCF48) u32 road_feather_chain(Node* node, u32 frame) {
    const float c = turn[frame & 7][0];
    const float s = turn[frame & 7][1];
    local[0] = c, local[1] = s, local[4] = -s, local[5] = c;
    CURSOR = (u32)&composed[1][0];
    road_compose_matrix(parent, local);
    road_matrix_to_fixed(fixed);
    road_snout_node(node);
    return record(0x800DCF48u, (u32)node, frame, CURSOR);
}

FIXED_ROUTINE(800E0B8C) u32 road_bone_anim(u32* object, u32 id, u32 frame, u32 twice, ModelBin* model,
                                            Node* node) {
    return record(0x800E0B8Cu, (u32)object, id & 0xFFu,
                  (id & 0xFFu) * 0x10000u + frame + twice + (model->resource ^ node->index));
}

FIXED_ROUTINE(800E0E94) u32 road_hip(u32* object) {
    object[2] += 3;
    return record(0x800E0E94u, (u32)object, object[2], object[2] * 5);
}

FIXED_ROUTINE(800AE8A8) u32 road_feather_sample(u32* object, u32 frame, u32 a2, u32 a3) {
    return record(0x800AE8A8u, (u32)object, frame, frame * a2 + a3);
}

FIXED_ROUTINE(800AE820) u32 road_feather_producer(u32* object, u32 sample, u32 a2, u32 a3) {
    return record(0x800AE820u, (u32)object, sample, sample ^ (a2 << 8) ^ (a3 << 16));
}

void road_frame(void) {
    const u32 frame = ROAD_WORD(TG_ROAD_FRAMES) + 1;
    if (frame > ROAD_WORD(TG_ROAD_WANTED)) {
        return;
    }
    if (frame == 1) {
        for (u32 i = 0; i < TG_ROAD_NODES; i++) {
            nodes[i].index = i;
            nodes[i].bin = (u32)&bin;
        }
        bin.resource = TG_ROAD_RESOURCE;
        bin.node_count = TG_ROAD_NODES;
        bin.nodes = (u32)nodes;
        bin_table[2] = (u32)&bin;
        for (u32 i = 0; i < 16; i++) {
            parent[i] = (i % 5 == 0) ? 2.0f : 0.0f;
            local[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        }
        parent[12] = 1.5f, parent[13] = -0.25f, parent[14] = 3.0f, parent[15] = 1.0f;
        local[12] = 0.5f, local[13] = 0.125f;
    }
    road_player_outer(player);
    road_asset_resolve(TG_ROAD_RESOURCE);
    road_model_draw(player, frame, 0, 0, &bin);
    road_feather_chain(&nodes[0], frame);
#define ROAD_BONE(id) road_bone_anim(player, id, frame, 2 * (id), &bin, &nodes[0]);
    TG_ROAD_BONE_IDS(ROAD_BONE)
#undef ROAD_BONE
    road_hip(player);
    road_feather_producer(player, road_feather_sample(player, frame, 7, 9), 7, 9);
    ROAD_WORD(TG_ROAD_FRAMES) = frame;
}
