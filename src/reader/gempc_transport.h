// The way to a GemPC 4xx reader: its vendor's driver library, w32gcr40.dll.
#pragma once

#include "reader/context.h"

// Loads are counted. While the driver is not loaded, whatever needs it fails.
bool gempc_driver_load();
void gempc_driver_unload();

KcStatus gempc_map_driver_status(INT16 result);

// A channel to the reader on a port; KC_E_DEVICE if three tries fail.
KcStatus gempc_channel_open(WORD& channel, DWORD port);
KcStatus gempc_channel_close(WORD channel);

extern const ReaderTransport GEMPC_TRANSPORT;
