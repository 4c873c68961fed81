#pragma once

class TJvHidDevice;

// The check-out predicate: the panel's special-mode interface (vendor 0x07C0 with product 0x1500,
// or product 0x1501 of any vendor) with 8-byte input reports.
bool IsPanelInterface(TJvHidDevice* HidDev);
