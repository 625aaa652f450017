#pragma once
// The points inside a map PNG save at which a test can step in, and the
// hook the save asks at them on its own thread: a test stops the save there
// (a process killed mid-write) or changes the folder under it. Nothing in
// the programs sets the hook or the refusals.
#include <functional>

namespace vrl::app {

enum class MapPngSavePoint {
  block_written,  // a block of the image written into the temporary
  image_written,  // the temporary whole and synced, not yet named
};

std::function<void(MapPngSavePoint)>& map_png_save_hook();

// When not zero, the errors that naming the image gives on this thread
// instead of trying: how a file system without RENAME_NOREPLACE (EINVAL),
// and one without hard links (EPERM), answers.
struct MapPngNamingRefusals {
  int rename = 0;
  int link = 0;
};
MapPngNamingRefusals& map_png_naming_refusals();

}  // namespace vrl::app
