// What the suite has in the registry. Each function can be repeated, and gives up if it fails.
#pragma once

void register_app_paths();
void unregister_app_paths();

void register_provider();
void unregister_provider();

// The GOST algorithms' identifiers, and the function through which the platform reads a GOST public key.
void register_oids();
void unregister_oids();

void register_catalog();
void unregister_catalog();

// kcmedia's setting for machines where nobody answers a dialog. Its other settings are left alone: they say
// where the containers are.
void register_unattended();
void unregister_unattended();
