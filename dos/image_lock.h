// The hold of a program on an image file it writes: an exclusive lock of
// the whole file on its open file description (F_OFD_SETLK), which meets
// the record locks of lockf and fcntl and the byte locks that emulators
// take on their disk images, and an exclusive flock, which meets the
// programs that lock whole files that way. Both belong to the open file
// description: they hold while any descriptor of it is open, and go with
// the last one. A program that takes no lock cannot be seen.
#pragma once

namespace kolm::dos {

// Takes both locks on the image open on `fd` (opened for writing), without
// waiting. Throws UnusableImage (the drive is not ready) when another
// program holds a lock on the file, with a reason that says the image is in
// use, or when the host refuses to lock it.
void HoldImageExclusively(int fd);

}  // namespace kolm::dos
