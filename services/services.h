// The file and disk services the installation sequence calls: path
// validation, directory creation and file probes, drive capacity and file
// time queries, the copy engine with its progress interface, and the disk
// change prompt. Each turns the failures it expects into its result (and,
// where it must, into one message box) and raises nothing to its caller.
//
// Layer services/: it may include dos/, toolkit/ and core/, never shell/.
// The status form is reached through CopyProgress, which the dialogs
// implement, so the services never include dialogs/.
#pragma once

#include "services/copy_engine.h"
#include "services/copy_progress.h"
#include "services/directories.h"
#include "services/disk_prompt.h"
#include "services/drive_queries.h"
#include "services/path_validation.h"
