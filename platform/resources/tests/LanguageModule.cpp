// A language module holds resources only; this is its one (empty) source.
