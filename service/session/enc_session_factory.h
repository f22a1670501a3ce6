#pragma once

class vse_server;

// Lets the service make and restore its sessions as enc_session objects.
// Called once at start-up, before the state is restored.
void useEncSessions(vse_server& server);
