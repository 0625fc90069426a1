/**
 * Host of the update server the shell's updater is configured with (its endpoint is
 * https://<host>/releases/latest.json). A deployment setting: keep it equal to the shell's.
 */
export const UPDATE_SERVER_HOST = "updates.kelo.app";
