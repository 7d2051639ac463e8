// The call frame.
