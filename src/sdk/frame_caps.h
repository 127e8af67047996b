#pragma once
// The largest frame each part of ours takes whole, in bytes. The SDK may describe frames
// of up to 2^63 bytes; each cap fits what that part does with a frame, and is named for
// what it protects. A larger frame is counted where it arrives, never touched.
#include <cstdint>

// The view's three frame buffers are prepared this large before Start, so that its
// handler never allocates: 192 MiB of address space, touched only as frames fill it.
// 4096 x 4096 x 4 fits.
const int64_t kViewBufferBytes = int64_t{64} << 20;

// A picture (a preview, a saved view) is converted whole in memory: its RGBA copy and the
// PNG encoder's rows take a few times its size, so 256 MiB keeps one picture near 1 GiB.
const int64_t kPictureBytes = int64_t{256} << 20;
const int32_t kPictureSide = 32768;  // pixels a side, as PNG readers commonly accept

// The doctor hashes each frame on the SDK's thread; a gigabyte takes a good part of a
// second there, holding up the camera, so larger frames are only measured.
const int64_t kHashedFrameBytes = int64_t{1} << 30;

// The camera library copies each frame into a slot of its queue; the slots grow to the
// frames they hold, so 16 slots of frames this large would take 4 GiB.
const int64_t kQueuedFrameBytes = int64_t{256} << 20;
