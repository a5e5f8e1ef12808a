// What the program says, as plain text. "\n" ends a line (the screen gets CR
// LF). Pieces that surround a variable text (a density word, a drive letter,
// a drive type name, the date) are separate messages and carry their own
// blanks. These texts are compacted and scrambled at compile time by
// message_table.cpp; only the stored form is part of the program. The
// banner's SFX_VERSION is the project's version, given by the build.
#pragma once
#include "control/message_ids.h"

namespace sfx {

inline constexpr const char* MESSAGE_TEXTS[MESSAGE_COUNT] = {
    /* MSG_BANNER            */ "\nSFXDISK  Self-extracting diskette image  version " SFX_VERSION "\n",
    /* MSG_IMAGE_DAMAGED     */ "\nThe diskette image in this program is damaged.\n",
    /* MSG_CANCELLED         */ "\nCancelled.\n",
    /* MSG_NO_MEMORY         */ "\nNot enough memory to write the diskette.\n",
    /* MSG_NEED_DRIVE        */ "\nThis image needs a ",
    /* MSG_NEED_DRIVE_END    */ " diskette drive.\nNo suitable drive was found.\n",
    /* MSG_OWN_DRIVE         */ ("\nThe only suitable drive is the one this program was started from.\n"
                                 "Run it from another drive.\n"),
    /* MSG_DATE_CAPTION      */ "Image of ",
    /* MSG_SEPARATOR         */ "\n----------------------------------------------------------------------\n",
    /* MSG_COMMENT_INDENT    */ "    ",
    /* MSG_NEWLINE           */ "\n",
    /* MSG_PASSWORD_PROMPT   */ "Password: ",
    /* MSG_BAD_PASSWORD      */ "\nWrong password.\n",
    /* MSG_INSERT_DISK       */ "\nInsert a blank ",
    /* MSG_INSERT_DISK_DRIVE */ " density diskette in drive ",
    /* MSG_INSERT_DISK_KEYS  */ "\nPress Enter to write it, or Esc to cancel.",
    /* MSG_COPY_DONE         */ "\nThe diskette is complete.\n",
    /* MSG_ANOTHER_COPY      */ "Make another copy (Y/N)? ",
    /* MSG_WRITE_FAILED      */ "\nThe diskette could not be formatted or written.\n",
};

}  // namespace sfx
