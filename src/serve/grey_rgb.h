#pragma once
// brenvikgreyrgb: grey frames as RGB, without loss, for RTP's raw video (RFC 4175), which
// carries RGB, RGBA and YCbCr but no grey. RGB and RGBA frames pass as they are.
//   GRAY8      R = G = B = the value
//   GRAY16_LE  R = the value's high byte, G = its low byte, B = 0: value = R * 256 + G

// Registers the element for this process (a command's own, in no plugin).
bool registerGreyRgb();
