// The firmware updater's steps and the errors that end an update.
#pragma once

// run's trace prints these values as step numbers. Plan steps write nothing themselves; they
// replace the working list with one chosen from the receiver's running copy.
enum FLASH_UPGRADE_OPERATIONS {
    // Marks the update finished and the bar full; run stops here, so any steps after it in a list
    // never run.
    FLASH_FINISH = 0,
    FLASH_LOAD_BOOT_CODE = 1,
    FLASH_WRITE_LAST_256_BYTES = 2,
    FLASH_LOAD_COPY_1 = 4,
    FLASH_LOAD_COPY_2 = 5,
    FLASH_RESTART_WITH_COPY_1 = 6,
    FLASH_RESTART_WITH_COPY_2 = 7,
    // Opens the flash, then writes a value-initialised serial-number struct.
    FLASH_RESET_SERIAL_NUMBER = 8,
    FLASH_PLAN_UPDATE_COPY_1 = 9,      // copy 1 if it needs it
    FLASH_PLAN_UPDATE_BOTH_COPIES = 10,  // copy 2, then copy 1
    // Replaced by the family's fixed full-reload list.
    FLASH_PLAN_FULL_RELOAD = 11,
};

// Every step, in the order of their numbers (3 is none).
inline constexpr FLASH_UPGRADE_OPERATIONS kFlashSteps[] = {
    FLASH_FINISH,
    FLASH_LOAD_BOOT_CODE,
    FLASH_WRITE_LAST_256_BYTES,
    FLASH_LOAD_COPY_1,
    FLASH_LOAD_COPY_2,
    FLASH_RESTART_WITH_COPY_1,
    FLASH_RESTART_WITH_COPY_2,
    FLASH_RESET_SERIAL_NUMBER,
    FLASH_PLAN_UPDATE_COPY_1,
    FLASH_PLAN_UPDATE_BOTH_COPIES,
    FLASH_PLAN_FULL_RELOAD,
};

// What a step does, in words, for traces and tools.
[[nodiscard]] constexpr const char *flashStepName(FLASH_UPGRADE_OPERATIONS step)
{
    switch (step) {
    case FLASH_FINISH: return "finishing";
    case FLASH_LOAD_BOOT_CODE: return "writing the boot code";
    case FLASH_WRITE_LAST_256_BYTES: return "writing the last 256 bytes of flash";
    case FLASH_LOAD_COPY_1: return "writing copy 1";
    case FLASH_LOAD_COPY_2: return "writing copy 2";
    case FLASH_RESTART_WITH_COPY_1: return "restarting into copy 1";
    case FLASH_RESTART_WITH_COPY_2: return "restarting into copy 2";
    case FLASH_RESET_SERIAL_NUMBER: return "clearing the serial number";
    case FLASH_PLAN_UPDATE_COPY_1: return "planning an update of copy 1";
    case FLASH_PLAN_UPDATE_BOTH_COPIES: return "planning an update of both copies";
    case FLASH_PLAN_FULL_RELOAD: return "planning a full reload";
    }
    // Reached only by a value that is not one of the enumerators, such as a cast 3.
    return "not a step";
}

// Recorded through CodeLoadError, which keeps the first code of a run; the value stays
// FLASHLOAD_NO_ERROR until then.
enum FLASHLOAD_ERROR_CODE {
    FLASHLOAD_NO_ERROR = 0,
    FLASHLOAD_BOOT_WRITE_MODE_1 = 1,
    FLASHLOAD_BOOT_WRITE_MODE_2 = 2,
    FLASHLOAD_BOOT_SECTOR = 3,
    FLASHLOAD_COPY_WRITE_MODE_1 = 4,
    FLASHLOAD_COPY_BLOCK = 5,
    FLASHLOAD_COPY_HEADER = 6,
    FLASHLOAD_LAST256_WRITE_MODE_1 = 7,
    FLASHLOAD_LAST256_WRITE_MODE_2 = 8,
    FLASHLOAD_LAST256_SECTOR = 9,
    FLASHLOAD_RESTART_COMMAND = 10,
    FLASHLOAD_NO_RECONNECTION = 11,
    // The version read after reconnecting failed. FLASHLOAD_WRONG_COPY_AFTER_RESTART means the
    // version was read, but the copy asked for still did not run after the retries the updater
    // allows.
    FLASHLOAD_VERSION_AFTER_RESTART = 12,
    FLASHLOAD_WRONG_COPY_AFTER_RESTART = 13,
    FLASHLOAD_SERIAL_WRITE_MODE = 14,
    FLASHLOAD_SERIAL_WRITE = 15,
    FLASHLOAD_COPY_FLASH_INFO = 16,
    FLASHLOAD_PLAN_FLASH_INFO = 17,
    FLASHLOAD_INITIAL_VERSION = 18,
    FLASHLOAD_CANCELLED = 19,
};
