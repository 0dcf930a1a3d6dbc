#pragma once
// The controls the long commands switch off while they run and on again when they end.

#include "link/session.h"

namespace tq {

/// Disables, in order: ButtonDownload, BitBtnRead, CheckBoxI2CMode, CheckBoxVerifyOnly,
/// CheckBoxVerify, CheckBoxClearParameter, BitBtnFlashTest, BitBtnRestart, BitBtnConnect,
/// CheckBoxShowDetail, ComboBox1, GroupBoxCpInfo.  Abort and Clear Result stay usable.
void ApplyLockOutSet(Session& s);

/// The end of Download and Read: enables the command controls (Flash Test and Connect only
/// outside On Board mode, Clear Parameter only in it) and gives ButtonDownload the focus.
/// It does not look at whether a device is present.
void ApplyReadySet(Session& s);

/// The end of the Flash Test: its own list, Flash Test and Connect enabled in every mode,
/// and no focus change.
void ApplyFlashTestReadySet(Session& s);

/// The On Board guard of Download and Read: in On Board mode without exactly one product
/// attached, sounds the alarm, shows "Find multiple devices!" and returns true.
bool OnBoardGuardRefuses(Session& s);

/// Queries the boot loader's limit (feature report 7: a little-endian word, the limit is one
/// above it) into BootLoaderLimit; leaves it alone when the device refuses.
void QueryBootLoaderLimit(Session& s);

}  // namespace tq
