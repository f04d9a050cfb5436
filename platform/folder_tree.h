// Removing a folder with everything below it. The launcher runs as root and
// removes a folder in which an installer ran: whatever that installer left
// there (links to anywhere, folders swapped for links, mounted file
// systems) must not lead the removal outside the folder.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Removes the folder and everything below it. A symbolic link is removed as
// a link: never entered, its target never changed. A file system mounted
// below the folder is left as it is. The walk holds each folder open and
// works relative to it, so that a folder replaced by a link while the walk
// runs cannot send it elsewhere. Nothing changes the mode of a file; a
// folder without any write permission gets its owner's, as its entries
// could not go otherwise. Goes on past entries it cannot remove. True when
// the folder itself went; the folder must not be a link itself.
bool removeFolderTree(const std::wstring& folder);

// Called with the path of each folder below the top just before the walk
// opens it to go inside: the moment at which a folder found a moment ago
// may have become something else. Tests use it to change the tree right
// then. Nothing is called by default.
using FolderTreeWalkPause = std::function<void(const std::wstring& folder)>;
void setFolderTreeWalkPause(FolderTreeWalkPause pause);

}  // namespace platform
