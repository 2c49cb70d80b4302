// A language pack holds resources only; this is its one (empty) source.
