/* The two-player scene: the developer fixture's map setup, player frames and placement routines played as
 * two players would play them once the program pairs them (testgame/game/scene_two_players.c).
 *
 * Read by the game's MIPS C and by the host's C++: macros only.
 *
 * With the game layer installed the scene enters the fixture's start map through its map setup, which
 * creates as many players as it is asked for (the game asks for one; the program may ask for two). With
 * two players it then runs frames of both players' updates, one a retrace:
 *   - the walk: player 1 starts at TG_TWO_START, facing TG_TWO_YAW degrees, and walks TG_TWO_STEP units
 *     along x every frame for TG_TWO_WALK_MS, then stands; the frames go on until player 2 has been
 *     placed again and moved on from its waiting state, or TG_TWO_SETTLE_LIMIT_MS have passed;
 *   - the pads: TG_PAD_TWO_PLAYER_ROWS frames, each reading the controllers (the two-player rows of the
 *     pad script, testgame/results.h), then both players' updates, each player's state noted after it.
 *
 * Values, in order:
 *   0 players created by the map setup
 *   1 bit 0: table entries 0 and 1 hold the fixture's two objects; bit 1: they differ
 *   2..4 player 2's position after the map setup (x, y, z as float words)
 *   5 player 2's state after the map setup
 *   6 walk frames
 *   7 milliseconds from the map setup to player 2's second placement (0: never placed again)
 *   8 milliseconds from player 1's last step to that placement
 *   9..11 player 2's position after that placement
 *  12 player 2's state on the frame after that placement
 *  13 player 1's position x at the end of the walk (float word)
 *  14 pad frames after whose update player 2 had taken off (state 35), one bit each
 *  15 the same for player 1
 * Values 6 on come only with two players. The scene ends with the game's reset routine (the game goes
 * back to its title), and puts back the player table and the game words it changed.
 */
/* The two-player objects scene (testgame/game/scene_two_player_objects.c) enters the same map the same way
 * and then calls, with whatever players the map setup made, the game routines the two-player hooks stand
 * over. Values, in order:
 *   0 players created by the map setup
 *   1 private vertex copies the model instance was asked for, drawing with lighting: bit 0 player 1's
 *     model, bit 1 player 2's, bit 2 another object's
 *   2 the same for player 2's model drawn without lighting
 *   3 the actor event query's answers: bit 0 event 62 on an actor of the kind the fix knows, bit 1 event
 *     62 on an actor of another kind, bit 2 event 61 on the first
 *   4 how often the game's own event routine ran
 *   5 the event's follow-up calls: bit 0 the actor's info asked for, bit 1 the routine given the info's
 *     word, bit 2 the routine given the actor
 *   6 list objects re-applied after a list phase, one bit each: the first stays active, the second leaves
 *     the active list during the phase, the third leaves it too but matches another info record by then
 *   7 the list update mode the re-application saw
 *   8 the list update mode after the phase (the scene's own is 1)
 *   9 the second argument the re-application got (the update's own, 0x77)
 *  10 the form query's answer for player 1 (the global form block holds form 5)
 *  11 its answer for player 2
 *  12 the global block's current form after both queries
 *  13 the global block's current form after player 2's transformation to form 3 (with the dragon flag)
 *  14 1 when the whole global form block is as it was before the queries and the transformation
 *  15 the game's identity test: bit 0 player 1's identity word known, bit 1 player 2's
 *  16 private vertex copies the model instance was asked for, drawing distant models with lighting, bits
 *     as in 1
 *  17, 18 what the allocation of player 1 and of player 2 saw at the map setup: the current form, and the
 *     dragon flag in bit 8 (0: not allocated)
 *  19, 20 the same when the map is entered again after the transformation (the game's own dragon flag is
 *     off again by then)
 *  21 1 when an actor's target test finds the actor within its range of 20 units of its target: the target
 *     stands 100 units away, player 2 10 units away
 *  22..29 for each actor overlay 300 to 307 (testgame/overlays.h; their code runs at one address): what
 *     the update of its actor standing where player 2 stands found as the targeted player in the game's
 *     cached player data (0xFF: not refreshed for it), with bit 8 when the cached data is back as it was
 *     after the update; overlay 306's actor leaves alone players in the state player 2 is in
 *  30..32 the state overlay (overlay 308), whose two entries step its two words, run by both entries
 *     inside the update of an overlay-307 actor standing where player 2 stands, then of one where player 1
 *     stands, from the game's own words 5 and 0: what the second entry answered for each, and the game's
 *     first word after both. Each player steps a copy of its own, started from the inverse of the game's
 *     routine at 0x8001211C (0xF), so both see 0xFFFFFFF2 and the game's word stays 5; with one player
 *     both step the game's words: 7, 9 and 9.
 */
#ifndef TESTGAME_TWO_PLAYERS_H
#define TESTGAME_TWO_PLAYERS_H

#define TG_TWO_START_X 100.5f
#define TG_TWO_START_Y 5.0f
#define TG_TWO_START_Z -50.25f
#define TG_TWO_YAW 30.0f
#define TG_TWO_STEP 0.5f
#define TG_TWO_WALK_MS 2500u
#define TG_TWO_SETTLE_LIMIT_MS 8000u
#define TG_TWO_WAITING_STATE 116u /* a player created beside another waits in it until it is placed */
#define TG_TWO_TAKE_OFF_STATE 35u

#endif
