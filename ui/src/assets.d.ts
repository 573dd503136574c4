declare module "*.png" {
    const address: string;
    export default address;
}
declare module "*.webp" {
    const address: string;
    export default address;
}
declare module "*.svg" {
    const address: string;
    export default address;
}
declare module "*.css";
