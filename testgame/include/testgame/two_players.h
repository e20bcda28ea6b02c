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
