// Nothing: the target only carries the precompiled header its users share.
