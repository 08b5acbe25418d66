// The access list of the users' branch of the support library's registry, where each user's seed is kept.
#pragma once

// Lets every user make and list keys there and gives each the keys they made, but nobody else's values.
bool svc_set_key_acl();
