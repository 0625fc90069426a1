import { productName } from "../../identity.json";

/** The application's name, from the one file the build and the program read too (apps/desktop/identity.json). */
export const PRODUCT_NAME = productName;
