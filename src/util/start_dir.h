// The directory the program started in, where the commands of -exec and -ok run.
#pragma once

// Its descriptor, or -1.
extern int starting_desc;

// Its absolute name, kept only when starting_desc is -1.
extern char *starting_dir_name;

// Records it; ends the run when it has neither a descriptor nor a name.
void record_start_directory();
