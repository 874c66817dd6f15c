#pragma once

/// Makes the top-most file include NEWXREFS.TXT ahead of every other include.
void InsertTopInclude();
