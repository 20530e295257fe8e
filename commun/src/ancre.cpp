// Library anchor: keeps the archive non-empty.
