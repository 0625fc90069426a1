import { endpoint } from "../../../updater.json";

/**
 * Host of the update server the shell's updater is configured with, from the one file that
 * configures both (apps/desktop/updater.json; its endpoint is https://<host>/releases/latest.json).
 */
export const UPDATE_SERVER_HOST = new URL(endpoint).host;
