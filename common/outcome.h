#pragma once

// What one step of a dialogue with a peer came to. Every exchange that can
// end three ways says so with this type (never a bool beside a "lost" flag, or
// a 1/0/-1 number):
//   kDone     the step did what was asked;
//   kRefused  the peer said no (and it was logged); the session may go on;
//   kLost     the connection failed (and it was logged); the session ends.
enum class Outcome { kDone, kRefused, kLost };
